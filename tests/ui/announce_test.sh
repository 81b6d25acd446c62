#!/usr/bin/env bash
# The server announces itself on the network through Avahi. The test runs a D-Bus and an Avahi
# daemon of its own in network, mount and process namespaces of its own (everything in them ends
# with the test), and asks avahi-browse for the server by name and port. Exit status 77: skipped.
set -u
program="$1"

if [ "${KELVANE_ANNOUNCE_NAMESPACE:-}" != 1 ]; then
  for tool in unshare ip dbus-daemon avahi-daemon avahi-browse; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is missing (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
  if ! unshare --net --mount --pid --fork --mount-proc true 2>/dev/null; then
    echo "skipped: this machine does not let the test make network namespaces"
    exit 77
  fi
  KELVANE_ANNOUNCE_NAMESPACE=1 exec unshare --net --mount --pid --fork --mount-proc "$0" "$@"
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Starts the server (with its further arguments); sets port and log.
start_server() {
  log="$work/server-$1.log"
  shift
  "$program" --headless --port 0 --root "$work" --registry "$work/r.reg" "$@" >"$log" 2>&1 &
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$log")"
    [ -n "$port" ] && grep -q '^Sent Files:' "$log" && return
    sleep 0.05
  done
  fail "the server did not start: $(cat "$log")"
}

# The services avahi-browse resolves, one "name;port" a line.
browse() {
  avahi-browse --resolve --terminate --parsable --no-db-lookup _http._tcp 2>/dev/null |
    awk -F';' '$1 == "=" { print $4 ";" $9 }' | sort -u
}

# A network of two linked interfaces, which carry multicast (loopback does not).
ip link set lo up
ip link add kelvane0 type veth peer name kelvane1
ip addr add 10.77.0.1/24 dev kelvane0
ip link set kelvane0 multicast on up
ip link set kelvane1 multicast on up
mkdir -p /run/dbus /run/avahi-daemon
mount -t tmpfs tmpfs /run/dbus
mount -t tmpfs tmpfs /run/avahi-daemon

# Without a daemon the server says why it is not announced, and serves all the same.
start_server without-daemon
grep -qx 'kelvane-server: not announced on the network: the Avahi daemon is not running' "$log" ||
  fail "no line about the missing daemon in: $(cat "$log")"

dbus-daemon --system --fork --nopidfile || fail "dbus-daemon did not start"
avahi-daemon --daemonize --no-chroot --no-rlimits || fail "avahi-daemon did not start"
for _ in $(seq 100); do
  avahi-browse --terminate --parsable _http._tcp >/dev/null 2>&1 && break
  sleep 0.05
done

start_server announced
announced_port="$port"
name="Kelvane\\032on\\032$(hostname)"
found=""
for _ in $(seq 40); do
  found="$(browse | grep -Fx "$name;$announced_port")" && break
  sleep 0.25
done
[ -n "$found" ] || fail "avahi-browse did not find $name on port $announced_port: $(browse)"
grep -q 'not announced' "$log" && fail "the announced server says it is not: $(cat "$log")"

start_server quiet --no-announce
sleep 1.5
browse | grep -q ";$port\$" && fail "the server started with --no-announce was found: $(browse)"
grep -q 'not announced' "$log" && fail "--no-announce is not a problem to report: $(cat "$log")"

echo "ok: $found"
exit 0
