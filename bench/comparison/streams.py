"""Screen-stream readers counting updates and bytes on their own thread; kelvane's remote display session
and its screen channel."""

import base64
import os
import socket
import struct
import threading
import time

DISPLAY_COMMAND = 3016
# Waits of the script: after the starting screen, and after the last step, until the client has seen
# nothing new for this long (bounded by SCREEN_SETTLE_LIMIT).
SCREEN_QUIET_SECONDS = 0.6
SCREEN_SETTLE_LIMIT = 10


class ScreenStream(threading.Thread):
    """Reads one screen stream on its own thread and counts its updates and their bytes."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket = None
        self.reader = None
        self.updates = 0
        self.bytes = 0
        self.last_update = time.time()
        self.error = None
        self.details = {}  # what the updates were made of, for the notes under the table

    def exactly(self, size):
        data = self.reader.read(size)
        if data is None or len(data) != size:
            raise EOFError("the server closed the connection")
        return data

    def counted(self, size):
        self.exactly(size)
        return size

    def record(self, size):
        self.bytes += size
        self.updates += 1
        self.last_update = time.time()

    def snapshot(self):
        return self.updates, self.bytes

    def run(self):
        try:
            self.stream()
        except (OSError, EOFError, ValueError, struct.error) as problem:
            if self.socket is not None and self.socket.fileno() >= 0:
                self.error = str(problem) or type(problem).__name__

    def close(self):
        if self.socket is not None:
            try:
                self.socket.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.socket.close()
        self.join(timeout=5)

    def wait_quiet(self):
        """Until nothing new arrived for SCREEN_QUIET_SECONDS (at most SCREEN_SETTLE_LIMIT)."""
        deadline = time.time() + SCREEN_SETTLE_LIMIT
        while time.time() < deadline and self.error is None:
            if time.time() - self.last_update >= SCREEN_QUIET_SECONDS:
                return
            time.sleep(0.05)


class KelvaneDisplayStream(ScreenStream):
    """A remote display session: reply header, screen header, then frame records."""

    def __init__(self, port):
        super().__init__()
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.socket.settimeout(None)
        self.reader = self.socket.makefile("rb")
        self.socket.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: {DISPLAY_COMMAND}\r\n\r\n".encode())
        self.details = {"raw frames": 0}

    def stream(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.exactly(1)
        width, height, bits = struct.unpack("<iiI", self.exactly(12))
        stride = (width * bits + 31) // 32 * 4
        self.details["screen"] = f"{width}x{height} at {bits} bits per pixel"
        while True:
            first, last, length = struct.unpack("<iiI", self.exactly(12))
            if first < 0 or last < first or last >= height:
                raise ValueError(f"frame record with rows {first}-{last}")
            if length == 0:
                self.details["raw frames"] += 1
            self.record(12 + self.counted(length or (last - first + 1) * stride))


class KelvaneChannelStream(ScreenStream):
    """The screen channel: a WebSocket whose updates are acknowledged as a viewer does once drawn."""

    FORMAT, UPDATE = 1, 2
    SOLID, PALETTE, DEFLATE, COPY, INDEXED = 1, 2, 3, 4, 5

    def __init__(self, port):
        super().__init__()
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET /.kelvane/screen?indexed HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.socket.settimeout(None)
        self.reader = self.socket.makefile("rb")
        self.details = {"solid": 0, "palette": 0, "deflate": 0, "copy": 0, "indexed": 0}

    def send(self, payload):
        """One masked binary frame (a viewer's frames are masked)."""
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.socket.sendall(bytes([0x82, 0x80 | len(payload)]) + mask + masked)

    def message(self):
        """The next data message's payload and its size on the wire."""
        while True:
            first, second = self.exactly(2)
            length = second & 0x7F
            header = 2
            if length == 126:
                length = struct.unpack(">H", self.exactly(2))[0]
                header += 2
            elif length == 127:
                length = struct.unpack(">Q", self.exactly(8))[0]
                header += 8
            payload = self.exactly(length)
            if first & 0x0F in (1, 2):
                return payload, header + length
            if first & 0x0F == 8:
                raise EOFError("the server closed the channel")

    def stream(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.exactly(1)
        if not header.startswith(b"HTTP/1.1 101"):
            raise ValueError("the screen channel was refused: " + header.split(b"\r\n")[0].decode(errors="replace"))
        payload, _ = self.message()
        if payload[0] != self.FORMAT:
            raise ValueError("the channel did not start with the screen format")
        width, height = struct.unpack_from("<HH", payload, 1)
        self.details["screen"] = f"{width}x{height}"
        while True:
            payload, size = self.message()
            if payload[0] != self.UPDATE:
                continue
            sequence, count = struct.unpack_from("<IH", payload, 1)
            at = 7
            for _ in range(count):
                kind, x, y, w, h = struct.unpack_from("<BHHHH", payload, at)
                at += 9
                if kind == self.SOLID:
                    self.details["solid"] += 1
                    at += 3
                elif kind == self.PALETTE:
                    self.details["palette"] += 1
                    colours = payload[at]
                    bits = 1 if colours <= 2 else 2 if colours <= 4 else 4
                    at += 1 + 3 * colours + (w * bits + 7) // 8 * h
                elif kind == self.DEFLATE:
                    self.details["deflate"] += 1
                    at += 4 + struct.unpack_from("<I", payload, at)[0]
                elif kind == self.COPY:
                    self.details["copy"] += 1
                    at += 4
                elif kind == self.INDEXED:
                    self.details["indexed"] += 1
                    colours = payload[at] + 1
                    at += 1 + 3 * colours
                    at += 4 + struct.unpack_from("<I", payload, at)[0]
                else:
                    raise ValueError(f"unknown area kind {kind}")
            self.record(size)
            self.send(struct.pack("<BI", 1, sequence))
