#!/usr/bin/env python3
"""Installs kelvane as a user would and runs the installed programs.

install: cmake --install into a DESTDIR, then the integration suites against the installed server.
deb:     cpack makes the .deb; lintian finds no error; dpkg -x unpacks it and the suites run against
         the unpacked server.
units:   systemd-analyze verify passes, without a warning, on the system and the user unit.
Exit status 77 marks a check that cannot run on this machine (a tool is missing)."""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

SKIP = 77
# The sanitizers the build was made with (KELVANE_SANITIZE); empty for a normal build.
SANITIZERS = ""
# The suites that start the real server; KELVANE_BIN_DIR points them at another program folder.
SUITES = ["integration_file_commands_test", "integration_access_log_test"]


def run(arguments, **options):
    print("$", " ".join(arguments), flush=True)
    return subprocess.run(arguments, text=True, capture_output=True, **options)


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def check_tree(build, bin_folder):
    """Runs the integration suites and a start page request against the server in bin_folder."""
    for name in ("kelvane-server", "kelvane"):
        if not os.access(os.path.join(bin_folder, name), os.X_OK):
            fail(f"{name} is not in {bin_folder}")
    environment = dict(os.environ, KELVANE_BIN_DIR=bin_folder)
    for suite in SUITES:
        result = run([os.path.join(build, "tests", suite)], env=environment)
        if result.returncode != 0:
            fail(f"{suite} against {bin_folder}:\n{result.stdout[-4000:]}{result.stderr[-2000:]}")
        print(result.stdout.strip().splitlines()[-1])
    # The server finds its page, package and modules in the installed places: it names none missing.
    with tempfile.TemporaryDirectory() as root:
        server = subprocess.Popen(
            [os.path.join(bin_folder, "kelvane-server"), "--headless", "--port", "0", "--root", root,
             "--registry", os.path.join(root, "r.reg"), "--no-announce"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=dict(os.environ, DISPLAY=":0"))
        try:
            port = None
            lines = []
            for line in server.stdout:
                lines.append(line)
                if line.startswith("http://127.0.0.1:"):
                    port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
                if line.startswith("Sent Files:"):
                    break
            if port is None:
                fail("the installed server did not start:\n" + "".join(lines) + server.stderr.read())
            # Lines about the X display depend on the machine (a display :0 may not run here), not on
            # what was installed.
            missing = [line for line in lines if line.startswith("kelvane-server: no ") and "X display" not in line]
            if missing:
                fail("the installed server misses a part:\n" + "".join(missing))
            page = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10).read()
            if b"<html" not in page.lower():
                fail("the start page was not served")
            package = urllib.request.urlopen(f"http://127.0.0.1:{port}/Qormix.cab", timeout=10).read()
            if len(package) == 0:
                fail("the client package was not served")
        finally:
            server.terminate()
            server.wait(timeout=10)


def check_install(source, build):
    with tempfile.TemporaryDirectory() as work:
        destination = os.path.join(work, "destdir")
        result = run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=destination))
        if result.returncode != 0:
            fail(result.stdout + result.stderr)
        for path in ["usr/bin/kelvane-server", "usr/bin/kelvane", "usr/lib/kelvane/libkelvane-remote.so",
                     "usr/lib/kelvane/libkelvane-fltk.so", "usr/lib/kelvane/libquodra.so",
                     "usr/share/kelvane/default.html", "usr/share/kelvane/Qormix.cab",
                     "usr/share/man/man1/kelvane-server.1.gz", "usr/share/man/man1/kelvane.1.gz",
                     "usr/share/doc/kelvane/README.md", "usr/share/doc/kelvane/copyright",
                     "lib/systemd/system/kelvane.service", "usr/lib/systemd/user/kelvane.service",
                     "etc/default/kelvane"]:
            if not os.path.isfile(os.path.join(destination, path)):
                fail(f"{path} was not installed")
        check_tree(build, os.path.join(destination, "usr", "bin"))


def check_deb(source, build):
    if SANITIZERS:
        print(f"a build with sanitizers ({SANITIZERS}) makes no package to ship: the package is not checked")
        sys.exit(SKIP)
    if shutil.which("dpkg-deb") is None:
        print("dpkg-deb is missing: the package cannot be built here")
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as work:
        result = run(["cpack", "-G", "DEB", "-B", work, "--config", os.path.join(build, "CPackConfig.cmake")],
                     cwd=build)
        if result.returncode != 0:
            fail(result.stdout + result.stderr)
        packages = [name for name in os.listdir(work) if name.endswith(".deb")]
        if len(packages) != 1:
            fail(f"expected one .deb, found {packages}")
        package = os.path.join(work, packages[0])
        info = run(["dpkg-deb", "--field", package, "Depends"]).stdout
        for dependency in ("libc6", "libstdc++6", "libdeflate0", "libfltk1.3", "libxtst6", "zlib1g"):
            if dependency not in info:
                fail(f"the package does not depend on {dependency}: {info}")
        if shutil.which("lintian"):
            lint = run(["lintian", "--tag-display-limit", "0", package])
            errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
            print(lint.stdout)
            if errors:
                fail("lintian reports errors:\n" + "\n".join(errors))
        else:
            print("lintian is missing: the package is not checked")
        unpacked = os.path.join(work, "unpacked")
        result = run(["dpkg", "-x", package, unpacked])
        if result.returncode != 0:
            fail(result.stdout + result.stderr)
        check_tree(build, os.path.join(unpacked, "usr", "bin"))


def check_units(source, build):
    if shutil.which("systemd-analyze") is None:
        print("systemd-analyze is missing: the service units are not verified")
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as work:
        # A real prefix (no DESTDIR), so that the units name a program that exists.
        prefix = os.path.join(work, "prefix")
        result = run(["cmake", "--install", build, "--prefix", prefix])
        if result.returncode != 0:
            fail(result.stdout + result.stderr)
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"), XDG_RUNTIME_DIR=runtime)
        for scope, unit in ((["--system"], "lib/systemd/system/kelvane.service"),
                            (["--user"], "lib/systemd/user/kelvane.service")):
            result = run(["systemd-analyze", *scope, "verify", os.path.join(prefix, unit)], env=environment,
                         cwd=work)
            # verify exits 0 on settings it ignores; what it prints is a warning all the same.
            if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
                fail(f"{unit}:\n{result.stdout}{result.stderr}")
        text = open(os.path.join(prefix, "lib/systemd/system/kelvane.service")).read()
        for setting in ("DynamicUser=yes", "NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes",
                        "CapabilityBoundingSet=CAP_NET_BIND_SERVICE", "EnvironmentFile=-/etc/default/kelvane",
                        f"ExecStart={prefix}/bin/kelvane-server --headless"):
            if setting not in text:
                fail(f"the system unit lacks {setting}")


def main():
    global SANITIZERS
    check, source, build = sys.argv[1:4]
    SANITIZERS = sys.argv[4] if len(sys.argv) > 4 else ""
    {"install": check_install, "deb": check_deb, "units": check_units}[check](source, build)
    print("ok")


if __name__ == "__main__":
    main()
