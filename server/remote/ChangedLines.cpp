// The screen lines that a capture changed, taken from the grabber's bottom-up bitmap into the
// top-down picture of the screen channel.
#include "server/remote/ChangedLines.h"

#include "platform/ByteOrder.h"

void takeChangedLines(const ScreenGrabber& grabber, PixelFrame& frame, int32_t& firstLine,
                      int32_t& lastLine) {
    const int32_t height = grabber.bitmapHeight();
    const int32_t stride = grabber.rowStride(0, 0);
    const uint16_t bits = grabber.bitmapBitsPerPixel();
    const int32_t width = frame.width; // read once: the rows written could otherwise alias it
    // Rows are bottom-up: row r shows line height - 1 - r.
    firstLine = height - 1 - grabber.lastChangedRow;
    lastLine = height - 1 - grabber.firstChangedRow;
    for (int32_t line = firstLine; line <= lastLine; ++line) {
        const uint8_t* row =
            grabber.pixels + static_cast<size_t>(height - 1 - line) * static_cast<size_t>(stride);
        uint32_t* out = frame.row(line);
        // One loop per depth, so that the depth is not asked again for every pixel.
        if (bits == 32) {
            // B, G, R and a fourth byte that capture leaves 0: a little-endian 0x00RRGGBB word.
            for (int32_t x = 0; x < width; ++x)
                out[x] = platform::loadLittleEndian32(row + 4 * x) & 0xFFFFFFu;
        } else if (bits == 24) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + 3 * x;
                out[x] = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = row[2 * x] | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
                const uint32_t r = (p >> 10) & 31;
                const uint32_t g = (p >> 5) & 31;
                const uint32_t b = p & 31;
                out[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
            }
        }
    }
}
