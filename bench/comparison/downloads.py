"""The read path and the archives: GET of one big file (kelvane's /.kelvane/file/ against the peers'
plain GET) and folders as ZIP (a folder of the big file's size in 1,000 files, and 10,000 files of
4 KiB), with the server's peak memory while it zips."""

import os

from .tables import number, print_rows

MIB = 1024 * 1024
ZIP_BIG_FILES = 1000
ZIP_SMALL_FILES = 10000
ZIP_SMALL_SIZE = 4096


def web_get(path):
    return f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()


def prepare_data(data, size_mib):
    """zipbig/: size_mib MiB in 1,000 files; zipsmall/: 10,000 files of 4 KiB."""
    os.makedirs(os.path.join(data, "zipbig"))
    os.makedirs(os.path.join(data, "zipsmall"))
    piece = size_mib * MIB // ZIP_BIG_FILES
    block = os.urandom(piece)
    for index in range(ZIP_BIG_FILES):
        with open(os.path.join(data, "zipbig", f"part-{index:04d}.bin"), "wb") as file:
            file.write(block)
    small = os.urandom(ZIP_SMALL_SIZE)
    for index in range(ZIP_SMALL_FILES):
        with open(os.path.join(data, "zipsmall", f"file-{index:05d}.bin"), "wb") as file:
            file.write(small)
    return piece * ZIP_BIG_FILES


def measure(servers, options, load, work, median_of):
    """The figures of this part, keyed like the file-server table's: (work, server) -> value."""
    size = options.size_mib * MIB
    results = {}
    kelvane = next(s for s in servers if s.name == "kelvane")

    def read(server):
        path = "/.kelvane/file/big.bin" if server.name == "kelvane" else "/big.bin"
        figures = load(work, "fetch", server.port, 1, request=web_get(path))
        # The body is what follows the head: the reply's whole length less the head's.
        if figures["failures"] or figures["body_bytes"] < size:
            return None
        return size / MIB / figures["seconds"]

    rates = {server.name: [] for server in servers}
    zip_rates, zip_peaks, small_rates = [], [], []
    for _ in range(options.repeat):
        for server in servers:
            rate = read(server)
            if rate is not None:
                rates[server.name].append(rate)
        kelvane.reset_peak()
        figures = load(work, "fetch", kelvane.port, 1, request=web_get("/.kelvane/zip/zipbig"))
        zip_peaks.append(kelvane.memory_kib("VmHWM") / 1024)
        if not figures["failures"] and figures["body_bytes"] >= size:
            zip_rates.append(size / MIB / figures["seconds"])
        figures = load(work, "fetch", kelvane.port, 1, request=web_get("/.kelvane/zip/zipsmall"))
        if not figures["failures"] and figures["body_bytes"] >= ZIP_SMALL_FILES * ZIP_SMALL_SIZE:
            small_rates.append(ZIP_SMALL_FILES / figures["seconds"])
    for server in servers:
        results[("read", server.name)] = median_of(rates[server.name])
    results[("zip_big", "kelvane")] = median_of(zip_rates)
    results[("zip_peak_rss", "kelvane")] = max(zip_peaks) if zip_peaks else None
    results[("zip_small", "kelvane")] = median_of(small_rates)
    return results


def print_table(results, options, peers):
    size = f"{options.size_mib} MiB" if options.size_mib != 1024 else "1 GiB"
    ceiling = results.get(("ceiling", "-"))
    file_ceiling = results.get(("file_ceiling", "-"))
    mine = results.get(("read", "kelvane"))
    nginx = results.get(("read", "nginx"))
    zip_big = results.get(("zip_big", "kelvane"))
    peak = results.get(("zip_peak_rss", "kelvane"))
    zip_small = results.get(("zip_small", "kelvane"))

    def share(value, of):
        return f"{value / of * 100:.0f} %" if value and of else "n/a"

    lines = [[f"GET download of a {size} file (MiB/s)", number(mine)]
             + [number(results.get(("read", p))) for p in peers]
             + [f"nginx {share(mine, nginx)}, ceiling {share(mine, ceiling)}, file ceiling {share(mine, file_ceiling)}",
                "at least nginx and 90 % of the ceiling",
                "yes" if mine and nginx and ceiling and mine >= nginx and mine >= 0.9 * ceiling else "no"],
             [f"ZIP of a folder of {size} in {ZIP_BIG_FILES:,} files (MiB/s)", number(zip_big)]
             + ["-" for _ in peers]
             + [f"plain GET {share(zip_big, mine)}", "at least 80 % of the plain GET",
                "yes" if zip_big and mine and zip_big >= 0.8 * mine else "no"],
             ["server memory peak while zipping it, RSS (MiB)", number(peak, 1)] + ["-" for _ in peers]
             + ["", "under 8 MiB", "yes" if peak is not None and peak < 8 else "no"],
             [f"ZIP of {ZIP_SMALL_FILES:,} files of 4 KiB (files/s)", number(zip_small)] + ["-" for _ in peers]
             + ["", "at least 5,000", "yes" if zip_small and zip_small >= 5000 else "no"]]
    print()
    print("The read path and the archives (kelvane: GET /.kelvane/file/ and /.kelvane/zip/; peers: plain GET)")
    print_rows(["work", "kelvane"] + peers + ["compared", "goal", "met"], lines)
    print(f"loopback ceiling of the same run: {number(ceiling)} MiB/s (one cached pattern sent again and again); "
          f"file ceiling: {number(file_ceiling)} MiB/s (the same file sent with sendfile, no server); "
          f"medians of {options.repeat} run(s)")
