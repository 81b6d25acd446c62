#!/usr/bin/python3
"""An independent WebSocket client (python3-websockets) speaking to the screen channel.

    screen_channel_client.py PORT SCENARIO OUTPUT

Scenarios: "picture" writes the first picture (width, height, then R, G, B bytes) to OUTPUT after
checking ping, fragmentation and the close; "indexed-picture" does the same on a channel opened with
?indexed, and fails unless indexed areas came; "refusals" checks the answers to bad upgrade requests;
"pointer" moves the pointer to (100, 150) with a fragmented message; "hold-shift" presses Shift and
closes; "hold-then-release" presses Shift and lets go of everything; "clipboard" follows the
device's clipboard and offers it text (xclip on the test's display copies and pastes); "two-viewers"
follows the screen with two viewers at once while xsetroot paints it, one of them leaving half-way
and a third joining at the end, each picture compared with the X screen itself (ImageMagick's
import). Exits 0 on success; a fault is printed on stderr.
"""

import asyncio
import socket
import subprocess
import time
import struct
import sys
import zlib

import websockets

FORMAT, UPDATE = 1, 2
SOLID, PALETTE, DEFLATE, COPY, INDEXED = 1, 2, 3, 4, 5


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 3)
        self.inflater = zlib.decompressobj()
        self.kinds = set()

    def put(self, x, y, rgb):
        at = (y * self.width + x) * 3
        self.pixels[at:at + 3] = rgb

    def get(self, x, y):
        at = (y * self.width + x) * 3
        return bytes(self.pixels[at:at + 3])

    def apply(self, message):
        sequence, count = struct.unpack_from("<IH", message, 1)
        at = 7
        for _ in range(count):
            kind, x, y, w, h = struct.unpack_from("<BHHHH", message, at)
            at += 9
            self.kinds.add(kind)
            if kind == SOLID:
                colour = message[at:at + 3]
                at += 3
                for j in range(h):
                    for i in range(w):
                        self.put(x + i, y + j, colour)
            elif kind == PALETTE:
                n = message[at]
                palette = [message[at + 1 + 3 * k:at + 4 + 3 * k] for k in range(n)]
                at += 1 + 3 * n
                bits = 1 if n <= 2 else 2 if n <= 4 else 4
                row_bytes = (w * bits + 7) // 8
                for j in range(h):
                    row = message[at:at + row_bytes]
                    at += row_bytes
                    for i in range(w):
                        bit = i * bits
                        index = (row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                        self.put(x + i, y + j, palette[index])
            elif kind == DEFLATE:
                (length,) = struct.unpack_from("<I", message, at)
                at += 4
                raw = self.inflater.decompress(message[at:at + length])
                at += length
                assert len(raw) == w * h * 3, (len(raw), w, h)
                for j in range(h):
                    for i in range(w):
                        self.put(x + i, y + j, raw[(j * w + i) * 3:(j * w + i) * 3 + 3])
            elif kind == INDEXED:
                n = message[at] + 1
                palette = [message[at + 1 + 3 * k:at + 4 + 3 * k] for k in range(n)]
                at += 1 + 3 * n
                (length,) = struct.unpack_from("<I", message, at)
                at += 4
                indices = self.inflater.decompress(message[at:at + length])
                at += length
                # Packed as in a palette area up to 16 colours, one byte an index beyond.
                bits = 1 if n <= 2 else 2 if n <= 4 else 4 if n <= 16 else 8
                row_bytes = (w * bits + 7) // 8
                assert len(indices) == row_bytes * h, (len(indices), w, h)
                for j in range(h):
                    for i in range(w):
                        bit = i * bits
                        index = (indices[j * row_bytes + bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                        self.put(x + i, y + j, palette[index])
            elif kind == COPY:
                sx, sy = struct.unpack_from("<HH", message, at)
                at += 4
                rows = [[self.get(sx + i, sy + j) for i in range(w)] for j in range(h)]
                for j in range(h):
                    for i in range(w):
                        self.put(x + i, y + j, rows[j][i])
            else:
                raise AssertionError(f"unknown area kind {kind}")
        assert at == len(message), (at, len(message))
        return sequence


def fail(text):
    print(text, file=sys.stderr)
    sys.exit(1)


async def open_channel(port, query=""):
    channel = await websockets.connect(f"ws://127.0.0.1:{port}/.kelvane/screen{query}", max_size=None,
                                       compression=None)
    first = await asyncio.wait_for(channel.recv(), 5)
    if not isinstance(first, bytes) or first[0] != FORMAT or len(first) != 5:
        fail(f"the first message is not the screen format: {first!r}")
    _, width, height = struct.unpack("<BHH", first)
    return channel, Picture(width, height)


async def picture(port, output, query=""):
    channel, shown = await open_channel(port, query)
    update = await asyncio.wait_for(channel.recv(), 5)
    if update[0] != UPDATE:
        fail("the second message is not an update")
    sequence = shown.apply(update)
    if query and INDEXED not in shown.kinds:
        fail(f"no indexed area came (kinds {sorted(shown.kinds)})")
    if not query and INDEXED in shown.kinds:
        fail("an indexed area came to a viewer that did not ask for them")
    await channel.send(struct.pack("<BI", 1, sequence))
    pong = await channel.ping(b"are you there")
    await asyncio.wait_for(pong, 5)
    # An acknowledgement of a later update in three fragments, as a client may send it.
    await channel.send([b"\x01", b"\x00\x00", b"\x00\x00"])
    pong = await channel.ping()
    await asyncio.wait_for(pong, 5)
    await channel.close()
    if channel.close_code != 1000:
        fail(f"the close was answered with {channel.close_code}")
    with open(output, "wb") as out:
        out.write(struct.pack("<HH", shown.width, shown.height) + bytes(shown.pixels))


def raw_request(port, path, headers):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        text = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        connection.sendall(text.encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            piece = connection.recv(4096)
            if not piece:
                break
            reply += piece
        return reply.split(b"\r\n", 1)[0].decode()


def refusals(port):
    good = [("Upgrade", "websocket"), ("Connection", "keep-alive, Upgrade"), ("Sec-WebSocket-Version", "13"),
            ("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==")]
    cases = [
        ("/.kelvane/screen", [h for h in good if h[0] != "Sec-WebSocket-Key"], "HTTP/1.1 400"),
        ("/.kelvane/screen", [h for h in good if h[0] != "Upgrade"], "HTTP/1.1 400"),
        ("/.kelvane/screen", [h if h[0] != "Sec-WebSocket-Version" else (h[0], "8") for h in good], "HTTP/1.1 426"),
        ("/.kelvane/screen", [h if h[0] != "Sec-WebSocket-Key" else (h[0], "short") for h in good], "HTTP/1.1 400"),
        ("/.kelvane/nothing-here", good, "HTTP/1.1 404"),
        ("/.kelvane/screen", good + [("Origin", "http://evil.example")], "HTTP/1.1 403"),
        ("/.kelvane/screen", good + [("Origin", f"http://127.0.0.1:{port}")], "HTTP/1.1 101"),
        ("/.kelvane/screen?from=test", good, "HTTP/1.1 101"),
    ]
    for path, headers, expected in cases:
        status = raw_request(port, path, headers)
        if not status.startswith(expected):
            fail(f"{path} {headers}: {status!r}, expected {expected}")


async def unmasked_frame_is_refused(port):
    channel, _ = await open_channel(port)
    # websockets always masks; an unmasked frame is written to the socket beneath it.
    channel.transport.write(b"\x82\x05\x01\x00\x00\x00\x00")
    try:
        while True:
            await asyncio.wait_for(channel.recv(), 5)
    except websockets.ConnectionClosed:
        pass
    if channel.close_code != 1002:
        fail(f"an unmasked frame was answered with {channel.close_code}")


async def pointer(port):
    channel, _ = await open_channel(port)
    await channel.send([b"\x02\x64", b"\x00\x96\x00", b"\x00"])  # x 100, y 150, no button
    pong = await channel.ping()
    await asyncio.wait_for(pong, 5)
    await channel.close()


async def hold_shift(port, release_first):
    channel, _ = await open_channel(port)
    await channel.send(struct.pack("<BBI", 4, 1, 0xFFE1))  # Shift_L pressed
    if release_first:
        await channel.send(b"\x06")
    pong = await channel.ping()
    await asyncio.wait_for(pong, 5)
    await channel.close()


CLIPBOARD_TEXT = 3
CLIPBOARD_OFFER, CLIPBOARD_FOLLOW = 7, 8


def xclip(*arguments, text=None):
    command = ["xclip", "-selection", "clipboard", *arguments]
    if text is not None:
        # The copying xclip stays behind as the clipboard's owner: its output is not waited for.
        subprocess.run(command, input=text, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5)
        return b""
    return subprocess.run(command, capture_output=True, timeout=5).stdout


async def next_clipboard_text(channel):
    """The next clipboard message's text; updates on the way are acknowledged."""
    while True:
        message = await asyncio.wait_for(channel.recv(), 5)
        if message[0] == CLIPBOARD_TEXT:
            return message[1:].decode()
        if message[0] == UPDATE:
            await channel.send(struct.pack("<BI", 1, struct.unpack_from("<I", message, 1)[0]))


async def pasted_on_device(target, expected):
    """Waits until a program of the device pastes the expected bytes from the clipboard."""
    deadline = time.monotonic() + 5
    got = None
    while time.monotonic() < deadline:
        got = xclip("-o", "-t", target)
        if got == expected:
            return
        await asyncio.sleep(0.05)
    fail(f"the device pastes {got!r} as {target}, not {expected!r}")


async def clipboard(port):
    channel, _ = await open_channel(port)
    await channel.send(bytes([CLIPBOARD_FOLLOW]))
    # Text copied on the device before and after, ASCII and beyond it.
    for copied in ["first copy", "Grüße aus dem Gerät ✓", "line one\nline two"]:
        xclip("-i", text=copied.encode())
        got = await next_clipboard_text(channel)
        if got != copied:
            fail(f"the viewer was told {got!r}, not {copied!r}")
    # Text the viewer offers, pasted as UTF-8 and as Latin-1 (characters beyond it as '?').
    offered = "Ça marche, 東京"
    await channel.send(bytes([CLIPBOARD_OFFER]) + offered.encode())
    await pasted_on_device("UTF8_STRING", offered.encode())
    await pasted_on_device("STRING", "Ça marche, ??".encode("latin-1"))
    # The viewer's own offer is not told back to it; a text too long leaves the clipboard alone.
    await channel.send(bytes([CLIPBOARD_OFFER]) + b"x" * (61 * 1024))
    await asyncio.sleep(0.3)
    await pasted_on_device("UTF8_STRING", offered.encode())
    pong = await channel.ping()
    await asyncio.wait_for(pong, 5)
    # A follow message with a body is malformed.
    await channel.send(bytes([CLIPBOARD_FOLLOW, 1]))
    try:
        while True:
            message = await asyncio.wait_for(channel.recv(), 5)
            if message[0] == CLIPBOARD_TEXT:
                fail(f"the viewer's own offer came back: {message!r}")
    except websockets.ConnectionClosed:
        pass
    if channel.close_code != 1002:
        fail(f"a malformed clipboard message closed the channel with {channel.close_code}, not 1002")


def screen_pixels():
    """The X screen's pixels now, as R, G, B bytes (the test's DISPLAY)."""
    return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True,
                          timeout=10, check=True).stdout


async def follow(channel, shown):
    """Applies and acknowledges every update until the channel closes."""
    try:
        while True:
            message = await channel.recv()
            if message[0] == UPDATE:
                await channel.send(struct.pack("<BI", 1, shown.apply(message)))
    except websockets.ConnectionClosed:
        pass


async def until_pictures_equal_screen(named_pictures):
    deadline = time.monotonic() + 10
    while True:
        screen = screen_pixels()
        wrong = [name for name, shown in named_pictures if bytes(shown.pixels) != screen]
        if not wrong:
            return
        if time.monotonic() > deadline:
            fail(f"the pictures of {wrong} never equalled the screen")
        await asyncio.sleep(0.1)


async def two_viewers(port):
    first, first_shown = await open_channel(port)
    second, second_shown = await open_channel(port)
    first_task = asyncio.create_task(follow(first, first_shown))
    second_task = asyncio.create_task(follow(second, second_shown))
    subprocess.run(["xsetroot", "-mod", "7", "5", "-fg", "#c03020", "-bg", "#2040a0"], check=True, timeout=5)
    await until_pictures_equal_screen([("first", first_shown), ("second", second_shown)])
    # One viewer leaves; the other follows the next drawing as before.
    await first.close()
    await first_task
    subprocess.run(["xsetroot", "-mod", "3", "9", "-fg", "#30a050", "-bg", "#f0e0d0"], check=True, timeout=5)
    await until_pictures_equal_screen([("second", second_shown)])
    # A viewer that joins a still screen gets the whole picture.
    third, third_shown = await open_channel(port)
    third_task = asyncio.create_task(follow(third, third_shown))
    await until_pictures_equal_screen([("third", third_shown), ("second", second_shown)])
    for channel in (second, third):
        await channel.close()
        if channel.close_code != 1000:
            fail(f"the close was answered with {channel.close_code}")
    await asyncio.gather(second_task, third_task)


def main():
    port, scenario, output = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    if scenario == "picture":
        asyncio.run(picture(port, output))
    elif scenario == "indexed-picture":
        asyncio.run(picture(port, output, "?indexed"))
    elif scenario == "refusals":
        refusals(port)
        asyncio.run(unmasked_frame_is_refused(port))
    elif scenario == "pointer":
        asyncio.run(pointer(port))
    elif scenario == "hold-shift":
        asyncio.run(hold_shift(port, False))
    elif scenario == "hold-then-release":
        asyncio.run(hold_shift(port, True))
    elif scenario == "clipboard":
        asyncio.run(clipboard(port))
    elif scenario == "two-viewers":
        asyncio.run(two_viewers(port))
    else:
        fail(f"unknown scenario {scenario}")


if __name__ == "__main__":
    main()
