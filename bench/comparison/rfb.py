"""A small RFB 3.8 client without authentication that counts x11vnc's updates and their bytes."""

import socket
import struct
import time

from .streams import ScreenStream

# A typical client's list, preferred first: libvncserver serves the first one it knows besides CopyRect.
# Tight without a quality level is lossless (no JPEG).
VNC_ENCODINGS = {"Tight": 7, "ZRLE": 16, "Zlib": 6, "CopyRect": 1, "Raw": 0}
VNC_ENCODING_NAMES = {code: name for name, code in VNC_ENCODINGS.items()}


class VncStream(ScreenStream):
    """An RFB 3.8 client without authentication: 32-bit true colour, incremental update requests."""

    PIXEL_FORMAT = struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)
    TIGHT_PIXEL = 3  # 32 bits per pixel at depth 24 travel as 3 bytes in Tight

    def __init__(self, port, encodings):
        super().__init__()
        deadline = time.time() + 15
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.reader = self.socket.makefile("rb")
        self.encodings = encodings
        self.details = {}
        self.handshake()
        self.socket.settimeout(None)

    def handshake(self):
        if not self.exactly(12).startswith(b"RFB 003."):
            raise RuntimeError("not an RFB server")
        self.socket.sendall(b"RFB 003.008\n")
        types = self.exactly(self.exactly(1)[0])
        if 1 not in types:
            raise RuntimeError(f"the server offers no unauthenticated access (security types {list(types)})")
        self.socket.sendall(b"\x01")
        if struct.unpack(">I", self.exactly(4))[0] != 0:
            raise RuntimeError("security handshake failed")
        self.socket.sendall(b"\x01")  # shared
        self.width, self.height = struct.unpack(">HH", self.exactly(4))
        self.exactly(16)
        self.exactly(struct.unpack(">I", self.exactly(4))[0])
        numbers = [VNC_ENCODINGS[name] for name in self.encodings]
        self.socket.sendall(b"\x00\x00\x00\x00" + self.PIXEL_FORMAT +
                            struct.pack(">BxH", 2, len(numbers)) + b"".join(struct.pack(">i", n) for n in numbers))
        self.request(incremental=False)

    def request(self, incremental=True):
        self.socket.sendall(struct.pack(">BBHHHH", 3, 1 if incremental else 0, 0, 0, self.width, self.height))

    def compact_length(self):
        length = 0
        for shift in (0, 7, 14):
            byte = self.exactly(1)[0]
            length |= (byte & (0x7F if shift < 14 else 0xFF)) << shift
            if shift == 14 or not byte & 0x80:
                return length, shift // 7 + 1
        return length, 3

    def tight_rectangle(self, width, height):
        control = self.exactly(1)[0]
        size = 1
        kind = control >> 4
        if kind == 0x8:  # fill
            return size + self.counted(self.TIGHT_PIXEL)
        if kind == 0x9:  # JPEG
            length, taken = self.compact_length()
            return size + taken + self.counted(length)
        if kind & 0x8:
            raise ValueError(f"Tight compression control 0x{control:02x}")
        filter_id = 0
        if control & 0x40:
            filter_id = self.exactly(1)[0]
            size += 1
        bits_per_pixel = self.TIGHT_PIXEL * 8
        if filter_id == 1:  # palette
            colours = self.exactly(1)[0] + 1
            size += 1 + self.counted(colours * self.TIGHT_PIXEL)
            bits_per_pixel = 1 if colours == 2 else 8
        elif filter_id not in (0, 2):
            raise ValueError(f"Tight filter {filter_id}")
        data = (width * bits_per_pixel + 7) // 8 * height
        if data < 12:  # short data is sent as it is
            return size + self.counted(data)
        length, taken = self.compact_length()
        return size + taken + self.counted(length)

    def rectangle(self, encoding, width, height):
        if encoding == VNC_ENCODINGS["Raw"]:
            return self.counted(width * height * 4)
        if encoding == VNC_ENCODINGS["CopyRect"]:
            return self.counted(4)
        if encoding in (VNC_ENCODINGS["ZRLE"], VNC_ENCODINGS["Zlib"]):
            return 4 + self.counted(struct.unpack(">I", self.exactly(4))[0])
        if encoding == VNC_ENCODINGS["Tight"]:
            return self.tight_rectangle(width, height)
        raise ValueError(f"encoding {encoding} was not asked for")

    def stream(self):
        while True:
            kind = self.exactly(1)[0]
            if kind == 0:  # FramebufferUpdate
                count = struct.unpack(">xH", self.exactly(3))[0]
                size = 4
                for _ in range(count):
                    _, _, width, height, encoding = struct.unpack(">HHHHi", self.exactly(12))
                    size += 12 + self.rectangle(encoding, width, height)
                    name = VNC_ENCODING_NAMES.get(encoding, str(encoding))
                    self.details[name] = self.details.get(name, 0) + 1
                self.request()
                if count:
                    self.record(size)
            elif kind == 1:  # SetColourMapEntries
                self.exactly(6 * struct.unpack(">xHH", self.exactly(5))[1])
            elif kind == 2:  # Bell
                pass
            elif kind == 3:  # ServerCutText
                self.exactly(struct.unpack(">3xI", self.exactly(7))[0])
            else:
                raise ValueError(f"server message type {kind}")
