#!/usr/bin/python3
"""A screen whose size changes is followed by the screen channel: a new format message, then the
whole new picture. Xephyr (nested in an Xvfb of its own) changes its size with xrandr as a real
display does; the channel is read by an independent WebSocket client (python3-websockets).

    screen_resize_test.py KELVANE_SERVER
Exits 0 on success, 77 when Xephyr or xrandr is missing; a fault is printed on stderr.
"""

import asyncio
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
sys.dont_write_bytecode = True
import websockets  # noqa: E402
from screen_channel_client import FORMAT, UPDATE, Picture, fail  # noqa: E402

SKIP = 77


def free_display(start):
    for number in range(start, 400):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return f":{number}"
    fail("no free X display number")


def wait_for_display(display, process):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        if subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0:
            return True
        time.sleep(0.1)
    return False


def start_x(command, display, env=None):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if not wait_for_display(display, process):
        process.kill()
        fail(f"{command[0]} on {display} did not start")
    return process


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def x(display, *command):
    subprocess.run(command, env=dict(os.environ, DISPLAY=display), check=True, capture_output=True, timeout=10)


async def picture_becomes(channel, shown, size, colour):
    """Reads (and acknowledges) until the viewer's picture has the size and is all of the colour;
    the picture, which a format message replaces."""
    deadline = time.monotonic() + 15
    while True:
        if shown is not None and (shown.width, shown.height) == size and \
                shown.pixels == bytes(colour) * (size[0] * size[1]):
            return shown
        try:
            message = await asyncio.wait_for(channel.recv(), max(0.01, deadline - time.monotonic()))
        except asyncio.TimeoutError:
            break
        if message[0] == FORMAT:
            _, width, height = struct.unpack("<BHH", message)
            shown = Picture(width, height)
            shown.inflater = inflater  # one zlib stream for the whole channel
        elif message[0] == UPDATE:
            sequence = shown.apply(message)
            await channel.send(struct.pack("<BI", 1, sequence))
    got = (shown.width, shown.height) if shown else None
    wrong = sum(1 for at in range(0, len(shown.pixels), 3) if shown.pixels[at:at + 3] != bytes(colour)) if shown else 0
    first = bytes(shown.pixels[:3]).hex() if shown else ""
    fail(f"the picture did not become {size} of {colour}: it is {got}, {wrong} pixels differ, the first is {first}")


inflater = None


async def follow(port, display):
    global inflater
    channel = await websockets.connect(f"ws://127.0.0.1:{port}/.kelvane/screen", max_size=None, compression=None)
    first = await asyncio.wait_for(channel.recv(), 5)
    _, width, height = struct.unpack("<BHH", first)
    if (width, height) != (640, 480):
        fail(f"the first format says {width}x{height}")
    shown = Picture(width, height)
    inflater = shown.inflater
    shown = await picture_becomes(channel, shown, (640, 480), (0x33, 0x66, 0xcc))
    for size, colour in [((800, 600), (0xcc, 0x66, 0x33)), ((320, 240), (0x20, 0xa0, 0x40))]:
        x(display, "xrandr", "-s", f"{size[0]}x{size[1]}")
        x(display, "xsetroot", "-solid", "#" + "".join(f"{c:02x}" for c in colour))
        shown = await picture_becomes(channel, shown, size, colour)
    await channel.close()


def main():
    server_program = sys.argv[1]
    if shutil.which("Xephyr") is None or shutil.which("xrandr") is None:
        print("Xephyr or xrandr is not installed", file=sys.stderr)
        sys.exit(SKIP)
    work = tempfile.mkdtemp(prefix="screen-resize-")
    started = []
    try:
        host = free_display(300 + os.getpid() % 40)
        started.append(start_x(["Xvfb", host, "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"], host))
        nested = free_display(int(host[1:]) + 1)
        started.append(start_x(["Xephyr", nested, "-screen", "640x480", "-resizeable", "-noreset", "-nolisten", "tcp"], nested,
                               env=dict(os.environ, DISPLAY=host)))
        x(nested, "xsetroot", "-solid", "#3366cc")
        os.mkdir(os.path.join(work, "root"))
        registry = os.path.join(work, "registry.reg")
        open(registry, "w").close()
        port = free_port()
        server = subprocess.Popen([server_program, "--port", str(port), "--root", os.path.join(work, "root"),
                                   "--registry", registry, "--headless", "--no-announce"],
                                  env=dict(os.environ, DISPLAY=nested), stdout=subprocess.DEVNULL,
                                  stderr=None if os.environ.get("SHOW_SERVER") else subprocess.DEVNULL)
        started.append(server)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    fail("kelvane-server did not start")
                time.sleep(0.1)
        asyncio.run(follow(port, nested))
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
