"""Screen-stream readers counting updates and bytes on their own thread; kelvane's remote display session."""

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
