"""The file-server comparison: kelvane-server, nginx and python3 -m http.server doing the same work."""

import json
import os
import shutil
import statistics
import subprocess
import time

from . import downloads
from .processes import log, work_folder
from .project import LOAD
from .servers import start_kelvane, start_nginx, start_python

MIB = 1024 * 1024
LIST_ENTRIES = 10000
CLIENTS = 5


def load(work, mode, *arguments, request=None):
    """Runs kelvane-load; request bytes go through a file. Returns its JSON figures."""
    words = [LOAD, mode]
    if request is not None:
        path = os.path.join(work, "request.bin")
        with open(path, "wb") as file:
            file.write(request)
        words += [str(arguments[0]), path] + [str(a) for a in arguments[1:]]
    else:
        words += [str(a) for a in arguments]
    result = subprocess.run(words, stdout=subprocess.PIPE, text=True)
    return json.loads(result.stdout.strip().splitlines()[-1])


def web_get(path):
    return f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()


def command(number, body=b"", extra=""):
    head = f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: {number}\r\n{extra}"
    if body:
        head += f"Content-length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


def download_request(server, name):
    if server.name == "kelvane":
        return command(3005, name.encode() + b"\r\n")
    return web_get("/" + name)


def listing_request(server):
    if server.name == "kelvane":
        return command(3001, b"list\r\n")
    return web_get("/list/")


def small_request(server):
    if server.name == "kelvane":
        return command(3000, extra="Connection: close\r\n")
    return web_get("/small.bin")


def reply_words(figures):
    """The 32-bit words (least significant byte first) at the start of a reply body that kelvane-load
    gave in hex."""
    raw = bytes.fromhex(figures.get("reply_body_hex", ""))
    return [int.from_bytes(raw[i:i + 4], "little") for i in range(0, len(raw) - 3, 4)]


def resume_request(size, key, offset=None):
    """Upload State (offset None) or the head of an Upload From of a size-byte upload.bin from offset."""
    lines = f"upload.bin\r\n{size}\r\n{key}\r\n".encode()
    if offset is None:
        return command(3102, lines)
    lines += f"{offset}\r\n".encode()
    return (f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3103\r\n"
            f"Content-length: {len(lines) + size - offset}\r\n\r\n").encode() + lines


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def measure(servers, options, work, data):
    size = options.size_mib * MIB
    results = {}  # (work name, server name) -> figure

    log("loopback ceiling")
    rates = []
    for _ in range(options.repeat):
        figures = load(work, "ceiling", size)
        rates.append(size / MIB / figures["seconds"])
    results[("ceiling", "-")] = median_of(rates)
    # The same file's bytes sent with sendfile and no server: the most a download of it can reach.
    rates = []
    for _ in range(options.repeat):
        figures = load(work, "fileceiling", os.path.join(data, "big.bin"))
        if figures.get("bytes") == size:
            rates.append(size / MIB / figures["seconds"])
    results[("file_ceiling", "-")] = median_of(rates)

    for server in servers:
        results[("idle_rss", server.name)] = server.memory_kib("VmRSS") / 1024

    def download(server):
        figures = load(work, "fetch", server.port, 1, request=download_request(server, "big.bin"))
        if figures["body_bytes"] != size or figures["failures"]:
            log(f"  {server.name}: download gave {figures['body_bytes']} bytes")
            return None
        return size / MIB / figures["seconds"]

    def upload(server):
        if not server.upload_url:
            return None
        target = os.path.join(data, "uploads" if server.name == "nginx" else "", "upload.bin")
        if server.name == "kelvane":
            path_line = b"upload.bin\r\n"
            head = (f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3006\r\n"
                    f"Content-length: {len(path_line) + size}\r\n\r\n").encode() + path_line
        else:
            head = (f"PUT {server.upload_url} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    f"Content-Length: {size}\r\nConnection: close\r\n\r\n").encode()
        figures = load(work, "send", server.port, size, request=head)
        stored = os.path.getsize(target) if os.path.exists(target) else -1
        accepted = (figures.get("reply_body_hex") == "00000000" if server.name == "kelvane"
                    else figures.get("status", "").split(" ")[1:2] in (["201"], ["204"]))
        if os.path.exists(target):
            os.remove(target)
        if not accepted or stored != size:
            log(f"  {server.name}: upload not stored whole ({figures}, {stored} bytes on disk)")
            return None
        return size / MIB / figures["seconds"]

    def resume(server):
        """An upload that breaks off at half its size and is resumed: the MiB of what had arrived that
        the resume sends again (0 when the server kept every byte)."""
        if server.name != "kelvane":
            return None
        target = os.path.join(data, "upload.bin")
        key = f"bench-{time.monotonic_ns()}"
        half = size // 2
        cut = load(work, "cut", server.port, half, request=resume_request(size, key, 0))
        state = reply_words(load(work, "send", server.port, 0, request=resume_request(size, key)))
        if reply_words(cut)[:1] != [3] or len(state) < 3 or state[0] != 0:
            log(f"  kelvane: the cut upload was not kept ({cut}, state {state})")
            return None
        held = (state[1] << 32) | state[2]
        rest = load(work, "send", server.port, size - held, request=resume_request(size, key, held))
        stored = os.path.getsize(target) if os.path.exists(target) else -1
        if os.path.exists(target):
            os.remove(target)
        if reply_words(rest)[:1] != [0] or stored != size:
            log(f"  kelvane: the resumed upload was not stored whole ({rest}, {stored} bytes on disk)")
            return None
        return (half - held) / MIB

    def small(server):
        figures = load(work, "burst", server.port, CLIENTS, options.burst_seconds,
                       request=small_request(server))
        if figures["failures"]:
            log(f"  {server.name}: {figures['failures']} small requests failed")
        return figures["per_second"]

    def listing(server):
        figures = load(work, "fetch", server.port, 1, options.listings, request=listing_request(server))
        return options.listings / figures["seconds"]

    peaks = {server.name: [] for server in servers}

    def five(server):
        server.reset_peak()
        figures = load(work, "fetch", server.port, CLIENTS, request=download_request(server, "big.bin"))
        peaks[server.name].append(server.memory_kib("VmHWM") / 1024)
        if figures["body_bytes"] != CLIENTS * size or figures["failures"]:
            log(f"  {server.name}: the downloads gave {figures['body_bytes']} bytes")
            return None
        return CLIENTS * size / MIB / figures["seconds"]

    works = [
        ("download", f"download of {options.size_mib} MiB", download),
        ("upload", f"upload of {options.size_mib} MiB", upload),
        ("resume", f"upload of {options.size_mib} MiB cut at half and resumed", resume),
        ("small", f"small requests, {CLIENTS} clients for {options.burst_seconds} s", small),
        ("listing", f"listing of {LIST_ENTRIES} entries", listing),
        ("five", f"{CLIENTS} downloads of {options.size_mib} MiB at once", five),
    ]
    # The servers take turns within each repetition, so that a machine whose speed drifts during
    # the run (a shared virtual machine does) favours none of them.
    if options.only:
        works = [work for work in works if work[0] in options.only]
    for key, label, run in works:
        figures = {server.name: [] for server in servers}
        for repetition in range(options.repeat):
            for server in servers:
                if key == "resume" and server.name != "kelvane":
                    continue  # the peers have no resumable upload
                log(f"{server.name}: {label} ({repetition + 1}/{options.repeat})")
                figure = run(server)
                if figure is not None:
                    figures[server.name].append(figure)
        for server in servers:
            if (key == "upload" and not server.upload_url) or (key == "resume" and server.name != "kelvane"):
                continue
            results[(key, server.name)] = median_of(figures[server.name])
    for server in servers:
        results[("peak_rss", server.name)] = max(peaks[server.name]) if peaks[server.name] else None

    if not options.only or "read" in options.only:
        log("the read path and the archives")
        results.update(downloads.measure(servers, options, load, work, median_of))

    if not options.skip_stall and not options.only:
        kelvane = next(s for s in servers if s.name == "kelvane")
        log(f"kelvane: {CLIENTS} silent clients holding every worker (about 30 s)")
        figures = load(work, "stall", kelvane.port, CLIENTS, request=command(3000))
        results[("stall", "kelvane")] = figures
    return results


def prepare_data(data, size_mib):
    """The served files: one big random file, one small file and a folder of LIST_ENTRIES entries."""
    with open(os.path.join(data, "big.bin"), "wb") as file:
        block = os.urandom(MIB)
        for _ in range(size_mib):
            file.write(block)
    with open(os.path.join(data, "small.bin"), "wb") as file:
        file.write(os.urandom(1024))
    for i in range(LIST_ENTRIES):
        with open(os.path.join(data, "list", f"entry-{i:05d}.txt"), "wb") as file:
            file.write(b"x" * (i % 100))


def run(options, peers):
    """Starts kelvane-server and the peers on the same files, measures them all, stops them; the figures."""
    # In memory when the machine has a tmpfs, so that the disk does not decide the transfer rates.
    work = work_folder("kelvane-bench-", in_memory=True)
    servers = []
    try:
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "list"))
        os.makedirs(os.path.join(data, "uploads"))
        os.chmod(work, 0o755)
        log(f"preparing {options.size_mib} MiB and {LIST_ENTRIES} entries in {work}")
        prepare_data(data, options.size_mib)
        downloads.prepare_data(data, options.size_mib)

        servers.append(start_kelvane(work, data))
        starters = {"nginx": start_nginx, "python": start_python}
        for peer in peers:
            servers.append(starters[peer](work, data))
        time.sleep(0.5)
        return measure(servers, options, work, data)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
