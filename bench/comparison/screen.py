"""The remote-screen comparison: kelvane-server's remote display session, its screen channel and x11vnc
serving the same Xvfb screen.

The same scripted changes (bench/screen's screen_script) are drawn on one Xvfb screen while either
kelvane-server streams it in a remote display session or on its screen channel (to our own WebSocket
client, which acknowledges each update as a viewer does) or x11vnc serves it to our own RFB client. CPU
comes from /proc/PID/stat (utime + stime) of the server process before and after the script; bytes are
counted on the client's side of the connection.
"""

import os
import select
import shutil
import subprocess
import time

from .processes import log, process_cpu_seconds
from .project import SCRIPT, SERVER, build_screen_programs
from .rfb import VNC_ENCODINGS, VncStream
from .servers import start_kelvane_on_display, start_x11vnc, start_xvfb
from .streams import KelvaneChannelStream, KelvaneDisplayStream

SCREEN_CHANGES = [("box", "cursor-sized box moving"), ("scroll", "scrolling text area"),
                  ("repaint", "full-screen repaint")]


def screen_options(options):
    if options.quick:
        settings = {"screens": ["1920x1080x24"], "steps": 20, "pause_ms": 400, "idle_seconds": 3}
    else:
        settings = {"screens": ["1920x1080x24", "240x320x16"], "steps": 50, "pause_ms": 400, "idle_seconds": 5}
    if options.screens:
        settings["screens"] = options.screens
    return settings


def screen_prepare(options):
    """Builds what the section needs (its packages are installed with the others); returns why it cannot
    run, or None."""
    absent = [program for program in ("Xvfb", "x11vnc") if shutil.which(program) is None]
    if absent:
        return " and ".join(absent) + " could not be installed"
    if not options.no_build and not build_screen_programs():
        return "screen_script or libquodra did not build"
    for path in (SCRIPT, SERVER):
        if not os.access(path, os.X_OK):
            return path + " is missing"
    return None


def run_screen_script(display, change, settings, stream, watched):
    """Draws one change's script; returns the stream's and the watched processes' differences."""
    process = subprocess.Popen([SCRIPT, change, str(settings["steps"]), str(settings["pause_ms"])],
                               env=dict(os.environ, DISPLAY=display), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    limit = settings["steps"] * settings["pause_ms"] / 1000 + 60

    def line():
        ready, _, _ = select.select([process.stdout], [], [], limit)
        return process.stdout.readline().strip() if ready else b""

    try:
        if line() != b"ready":
            raise RuntimeError(f"screen_script {change} did not draw its starting screen")
        stream.wait_quiet()
        updates, size = stream.snapshot()
        cpu = {name: process_cpu_seconds(pid) for name, pid in watched.items()}
        process.stdin.write(b"go\n")
        process.stdin.flush()
        if line() != b"done":
            raise RuntimeError(f"screen_script {change} did not finish")
        stream.wait_quiet()
        after_updates, after_size = stream.snapshot()
        used = {name: process_cpu_seconds(pid) - cpu[name] for name, pid in watched.items()}
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    if stream.error:
        raise RuntimeError("the stream broke: " + stream.error)
    return {"updates": after_updates - updates, "bytes": after_size - size, "cpu": used}


def warm_up(display, stream, settings):
    """x11vnc sometimes serves a new client's first update and then nothing for a few seconds; a short
    script that is not measured, repeated until each of its steps comes through, keeps that out of the
    figures. Both servers get it."""
    steps = 3
    deadline = time.time() + 30
    while time.time() < deadline:
        drawn = run_screen_script(display, "box", dict(settings, steps=steps), stream, {})
        if drawn["updates"] >= steps:
            return
    raise RuntimeError("the server did not send the changes of the warm-up script")


def measure_screen_server(name, work, display, xvfb, settings):
    """Starts one server on the display, runs every change and an idle spell against it, stops it."""
    server = start_x11vnc(work, display) if name == "x11vnc" else start_kelvane_on_display(work, display)
    stream = None
    try:
        if name == "kelvane":
            stream = KelvaneDisplayStream(server.port)
        elif name == "channel":
            stream = KelvaneChannelStream(server.port)
        else:
            stream = VncStream(server.port, list(VNC_ENCODINGS))
        stream.start()
        warm_up(display, stream, settings)
        watched = {"server": server.process.pid, "xvfb": xvfb.process.pid}
        figures = {}
        for change, title in SCREEN_CHANGES:
            log(f"{name}: {title}, {settings['steps']} steps {settings['pause_ms']} ms apart on {display}")
            figures[change] = run_screen_script(display, change, settings, stream, watched)
        stream.wait_quiet()
        before = process_cpu_seconds(server.process.pid)
        time.sleep(settings["idle_seconds"])
        figures["idle"] = (process_cpu_seconds(server.process.pid) - before) / settings["idle_seconds"]
        figures["details"] = dict(stream.details)
        return figures
    finally:
        if stream is not None:
            stream.close()
        server.stop()


def measure_screen(screen, work, settings):
    """One Xvfb screen of the given size served by kelvane-server's display session, then by its screen
    channel, then by x11vnc; each one's figures."""
    xvfb, display = start_xvfb(screen)
    try:
        return {name: measure_screen_server(name, work, display, xvfb, settings)
                for name in ("kelvane", "channel", "x11vnc")}
    finally:
        xvfb.stop()
