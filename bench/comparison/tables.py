"""The printed tables: the file-server comparison and the remote screen against x11vnc, with their notes."""

import datetime
import os
import platform

from .fileserver import CLIENTS, LIST_ENTRIES
from .rfb import VNC_ENCODINGS
from .screen import SCREEN_CHANGES


def machine_text():
    model = ""
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, Linux {platform.release()}"


def number(value, digits=0):
    if value is None:
        return "n/a"
    return f"{value:,.{digits}f}"


def ratio(mine, theirs, lower_is_better=False):
    if mine is None or theirs is None or theirs == 0 or mine == 0:
        return "n/a"
    return f"{(theirs / mine if lower_is_better else mine / theirs):.2f}"


def per(total, count, scale=1.0):
    return total * scale / count if count else None


def print_rows(header, lines):
    """A Markdown table: the first column left-aligned, the others right-aligned."""
    widths = [max(len(str(row[i])) for row in lines + [header]) for i in range(len(header))]

    def show(cells):
        return "| " + " | ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                                 for i, (c, w) in enumerate(zip(cells, widths))) + " |"
    print(show(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for cells in lines:
        print(show(cells))


def print_table(results, options, peers):
    size = f"{options.size_mib} MiB" if options.size_mib != 1024 else "1 GiB"
    rows = [
        (f"download of a {size} file, 1 client (MiB/s)", "download", 0, "at least nginx"),
        (f"upload of a {size} file, 1 client (MiB/s)", "upload", 0, "at least nginx"),
        (f"upload of a {size} file cut at 50 % and resumed: bytes of what had arrived sent again (MiB)",
         "resume", 2, "at most 1 MiB"),
        (f"small requests, {CLIENTS} clients, Connection: close (requests/s)", "small", 0, "at least nginx"),
        (f"listing of {LIST_ENTRIES:,} entries (listings/s)", "listing", 1, "at least nginx"),
        (f"{CLIENTS} downloads of {size} at once (aggregate MiB/s)", "five", 0, "at least nginx"),
        ("server memory idle, RSS (MiB)", "idle_rss", 1, "at most 4 MiB"),
        (f"server memory peak during the {CLIENTS} downloads, RSS (MiB)", "peak_rss", 1, "at most 8 MiB"),
    ]
    header = ["work", "kelvane"] + peers + [f"kelvane/{p}" for p in peers] + ["goal", "met"]
    lines = []
    for title, key, digits, goal in rows:
        # A run of a few works (--only) shows their rows and the idle memory.
        if options.only and key not in options.only and key != "idle_rss":
            continue
        mine = results.get((key, "kelvane"))
        cells = [title, number(mine, digits)]
        cells += [number(results.get((key, p)), digits) for p in peers]
        lower = key in ("idle_rss", "peak_rss", "resume")
        cells += [ratio(mine, results.get((key, p)), lower) for p in peers]
        if key == "idle_rss":
            met = mine is not None and mine <= 4
        elif key == "peak_rss":
            met = mine is not None and mine <= 8
        elif key == "resume":
            met = mine is not None and mine <= 1
        else:
            theirs = results.get((key, "nginx"))
            met = mine is not None and theirs is not None and mine >= theirs
        cells += [goal, "yes" if met else "no"]
        lines.append(cells)
    print_rows(header, lines)
    print()
    print(f"loopback ceiling (raw TCP copy of {size}, one connection): {number(results[('ceiling', '-')])} MiB/s")
    stall = results.get(("stall", "kelvane"))
    if stall:
        print(f"stalled clients: with {CLIENTS} silent clients holding every worker, a Get Configure was served "
              f"after {stall['served_after']:.1f} s (the silent clients were released after "
              f"{stall['holders_released_from']:.1f}-{stall['holders_released_until']:.1f} s); the next request "
              f"took {stall['next_request'] * 1000:.1f} ms")
    print(f"medians of {options.repeat} run(s); peak memory is the largest of them; "
          f"memory figures of nginx add up its master and workers")
    print(f"{datetime.date.today().isoformat()}, {machine_text()}")


def print_screen_table(screen, results, settings):
    kelvane, channel, vnc = results["kelvane"], results["channel"], results["x11vnc"]
    header = ["scripted change", "session frames", "session CPU ms/frame", "session bytes/frame",
              "channel updates", "channel CPU ms/update", "channel bytes/update",
              "x11vnc updates", "x11vnc CPU ms/update", "x11vnc bytes/update",
              "CPU channel/x11vnc", "bytes channel/x11vnc"]
    lines = []
    for change, title in SCREEN_CHANGES:
        row = [title]
        for figures in (kelvane[change], channel[change], vnc[change]):
            row += [figures["updates"], number(per(figures["cpu"]["server"], figures["updates"], 1000), 2),
                    number(per(figures["bytes"], figures["updates"]))]
        mine, theirs = channel[change], vnc[change]
        # Per update, as the goals are set: the channel merges changes into fewer updates.
        row += [ratio(per(mine["cpu"]["server"], mine["updates"]), per(theirs["cpu"]["server"], theirs["updates"])),
                ratio(per(mine["bytes"], mine["updates"]), per(theirs["bytes"], theirs["updates"]))]
        lines.append(row)
    print()
    print(f"Remote screen against x11vnc, Xvfb {screen}: {settings['steps']} steps of each change, "
          f"{settings['pause_ms']} ms apart")
    print_rows(header, lines)
    steps = settings["steps"]
    xvfb = ", ".join(f"{title} {number(kelvane[c]['cpu']['xvfb'] * 1000 / steps, 1)} / "
                     f"{number(channel[c]['cpu']['xvfb'] * 1000 / steps, 1)} / "
                     f"{number(vnc[c]['cpu']['xvfb'] * 1000 / steps, 1)}" for c, title in SCREEN_CHANGES)
    print(f"X server's CPU ms per step while serving the session / the channel / x11vnc: {xvfb}")
    print(f"unchanged screen, server CPU ms per second: session {number(kelvane['idle'] * 1000, 1)}, "
          f"channel {number(channel['idle'] * 1000, 1)}, x11vnc {number(vnc['idle'] * 1000, 1)}")
    details = kelvane["details"]
    print(f"session: remote display session, {details.get('screen', '?')}, frames compressed by libquodra "
          f"({details.get('raw frames', 0)} sent raw); a capture every 200 ms")
    areas = ", ".join(f"{name} {count}" for name, count in channel["details"].items() if name != "screen")
    print(f"channel: the screen channel at /.kelvane/screen?indexed, each update acknowledged; areas sent: {areas}")
    used = ", ".join(f"{name} {count}" for name, count in vnc["details"].items())
    print(f"x11vnc: asked for {', '.join(VNC_ENCODINGS)} (in that order) at 32 bits per pixel; "
          f"rectangles sent: {used or 'none'}")


def print_screen_notes():
    print("CPU is utime + stime from /proc/PID/stat (1/100 s ticks) over each script, idle polling between "
          "the steps included, divided by the frames or updates sent; bytes are whole frame records "
          "(session), WebSocket frames of updates (channel) or FramebufferUpdate messages (x11vnc); the "
          "ratios compare the channel's figures per update with x11vnc's")
