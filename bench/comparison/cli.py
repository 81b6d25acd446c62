"""Benchmark: kelvane-server against nginx and python3 -m http.server on loopback, and its remote
screen against x11vnc on the same Xvfb screen.

Installs what is missing with scripts/install-deps.sh (its own packages are in
scripts/packages/bench.txt), builds kelvane-server and the load tool (kelvane-load) into build-bench/,
starts every server on 127.0.0.1 with its own configuration in a temporary folder, runs the same work
against each with the same client, stops everything it started by process id, and prints one table
with the medians and the ratio of kelvane-server to each peer. A second table gives the remote
screen's CPU time and bytes per frame for scripted screen changes, beside x11vnc's per update
(skipped when Xvfb or x11vnc cannot be installed). Between them, an "under attack" table: a listing's
latency and the server's memory while 1,000 idle connections, 5 slow clients and 100 header floods
run, for kelvane-server and nginx.

    bench/compare            full run: 1 GiB files, 3 repetitions, 10 s bursts (a few minutes)
    bench/compare --quick    256 MiB files, 1 repetition, 3 s bursts
    bench/compare --only-screen --screens 240x320x16    the remote-screen table alone, on one screen size
"""

import argparse
import shutil

from . import attack, downloads, fileserver, project, screen, tables
from .processes import work_folder


def parse_options():
    parser = argparse.ArgumentParser(prog="compare", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="256 MiB files, 1 repetition, 3 s bursts")
    parser.add_argument("--size-mib", type=int, help="size of the transferred files (default 1024)")
    parser.add_argument("--repeat", type=int, help="repetitions of each measure (default 3)")
    parser.add_argument("--burst-seconds", type=float, help="length of each small-request burst (default 10)")
    parser.add_argument("--skip-stall", action="store_true", help="leave out the 30-second stalled-client figure")
    parser.add_argument("--skip-attack", action="store_true", help="leave out the under-attack table")
    parser.add_argument("--only-attack", action="store_true", help="run the under-attack table alone")
    parser.add_argument("--only-screen", action="store_true", help="run the remote-screen table alone")
    parser.add_argument("--screens", help="screen sizes of the remote-screen table, comma-separated WIDTHxHEIGHTxDEPTH "
                        "(default 1920x1080x24,240x320x16; --quick 1920x1080x24)")
    parser.add_argument("--no-install", action="store_true", help="do not run scripts/install-deps.sh")
    parser.add_argument("--no-build", action="store_true", help="use build-bench/ as it is")
    parser.add_argument("--only", help="measure only these works, comma-separated (download, upload, resume, "
                        "small, listing, five, read: the read path and the archives); the stalled-client figure is left out")
    parser.add_argument("--peers", default="nginx,python", help="peers to compare with (default nginx,python)")
    options = parser.parse_args()
    options.size_mib = options.size_mib or (256 if options.quick else 1024)
    options.repeat = options.repeat or (1 if options.quick else 3)
    options.burst_seconds = options.burst_seconds or (3 if options.quick else 10)
    options.listings = 5 if options.quick else 20
    options.only = [w for w in (options.only or "").split(",") if w]
    options.screens = [s for s in (options.screens or "").split(",") if s]
    return options


def screen_section(options):
    """The second table: kelvane's remote display session and x11vnc on the same scripted changes."""
    reason = screen.screen_prepare(options)
    if reason:
        print()
        print(f"Remote screen against x11vnc: skipped ({reason}).")
        return
    settings = screen.screen_options(options)
    work = work_folder("kelvane-screen-")
    try:
        for size in settings["screens"]:
            tables.print_screen_table(size, screen.measure_screen(size, work, settings), settings)
    except (OSError, RuntimeError) as problem:
        print()
        print(f"Remote screen against x11vnc: stopped ({problem}).")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    tables.print_screen_notes()


def main():
    options = parse_options()
    peers = [p for p in options.peers.split(",") if p]
    if not options.no_install:
        project.install_packages(peers)
    if not options.no_build:
        project.build()
    if options.only_screen:
        screen_section(options)
        return
    if not options.only_attack:
        results = fileserver.run(options, peers)
        tables.print_table(results, options, peers)
        if not options.only or "read" in options.only:
            downloads.print_table(results, options, peers)
    if not options.skip_attack and not options.only:
        attack.print_table(attack.run(options))
    if not options.only_attack and not options.only:
        screen_section(options)
