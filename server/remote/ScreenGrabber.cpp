// Whole-screen capture into a bottom-up bitmap, and the band of rows changed since the last capture.
#include "server/remote/ScreenGrabber.h"

#include "platform/ByteOrder.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr int32_t DESCRIPTION_WITH_MASKS = 52;
constexpr int32_t DESCRIPTION_WITHOUT_MASKS = 44;
constexpr uint32_t PLAIN_RGB = 0;
constexpr uint32_t BIT_FIELDS = 3;

// Offsets of the description's fields.
constexpr size_t WIDTH_AT = 4;
constexpr size_t HEIGHT_AT = 8;
constexpr size_t PLANES_AT = 12;
constexpr size_t BITS_PER_PIXEL_AT = 14;
constexpr size_t COMPRESSION_AT = 16;
constexpr size_t IMAGE_SIZE_AT = 20;
constexpr size_t MASKS_AT = 40;

// The stride in 64 bits, so that a size too large for the description's fields can be refused.
int64_t wideStride(int64_t width, int64_t depth) {
    return ((width * depth + 31) / 32) * 4;
}

} // namespace

ScreenGrabber::ScreenGrabber() : ScreenGrabber(platform::createScreenContext()) {}

ScreenGrabber::ScreenGrabber(std::unique_ptr<platform::ScreenContext> screen) : screenDC(std::move(screen)) {
    memoryDC = platform::createCompatibleContext(screenDC.get());
}

ScreenGrabber::~ScreenGrabber() {
    release();
}

platform::BitmapSection* ScreenGrabber::createSurface() {
    if (bitmapSection)
        return bitmapSection.get();
    if (!screenDC)
        return nullptr;
    const int32_t width = screenDC->width();
    const int32_t height = screenDC->height();
    const auto depth = static_cast<uint16_t>(screenDC->bitsPerPixel() * screenDC->planes());
    if (!describeBitmap(width, height, depth))
        return nullptr;
    bitmapSection = platform::createBitmapSection(*screenDC, bitmapInfo.get(), pixels);
    if (!bitmapSection)
        return nullptr;
    std::memset(pixels, 0, static_cast<size_t>(imageSize()));
    return bitmapSection.get();
}

int ScreenGrabber::describeBitmap(int32_t width, int32_t height, int32_t depth) {
    if (bitmapInfo)
        return 1;
    firstChangedRow = 0;
    lastChangedRow = height - 1;
    if (depth <= 8)
        return 0; // palette displays are not captured
    // Sizes that the description's signed 32-bit fields cannot hold are refused rather than wrapped.
    if (width <= 0 || height <= 0 || wideStride(width, depth) * height > std::numeric_limits<int32_t>::max())
        return 0;

    const bool withMasks = depth == 16 || depth == 32;
    const int32_t size = withMasks ? DESCRIPTION_WITH_MASKS : DESCRIPTION_WITHOUT_MASKS;
    bitmapInfo.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
    if (!bitmapInfo)
        return 0;

    uint8_t* info = bitmapInfo.get();
    const int32_t stride = rowStride(width, depth);
    platform::storeLittleEndian32(info, INFO_HEADER_SIZE);
    platform::storeLittleEndian32(info + WIDTH_AT, static_cast<uint32_t>(width));
    platform::storeLittleEndian32(info + HEIGHT_AT,
                                  static_cast<uint32_t>(height)); // positive: rows stored bottom-up
    platform::storeLittleEndian16(info + PLANES_AT, 1);
    platform::storeLittleEndian16(info + BITS_PER_PIXEL_AT, static_cast<uint16_t>(depth));
    if (depth == 16) {
        platform::storeLittleEndian32(info + COMPRESSION_AT, BIT_FIELDS);
        platform::storeLittleEndian32(info + MASKS_AT, 0x7C00);
        platform::storeLittleEndian32(info + MASKS_AT + 4, 0x03E0);
        platform::storeLittleEndian32(info + MASKS_AT + 8, 0x001F);
    } else if (depth == 32) {
        platform::storeLittleEndian32(info + COMPRESSION_AT, BIT_FIELDS);
        platform::storeLittleEndian32(info + MASKS_AT, 0xFF0000);
        platform::storeLittleEndian32(info + MASKS_AT + 4, 0x00FF00);
        platform::storeLittleEndian32(info + MASKS_AT + 8, 0x0000FF);
    } else {
        platform::storeLittleEndian32(info + COMPRESSION_AT, PLAIN_RGB);
    }
    platform::storeLittleEndian32(info + IMAGE_SIZE_AT, static_cast<uint32_t>(stride * height));

    // Without it every capture reports the whole image as changed; that is not an error.
    previousFrame.reset(new (std::nothrow)
                            uint8_t[static_cast<size_t>(stride) * static_cast<size_t>(height)]);
    return 1;
}

int32_t ScreenGrabber::rowStride(int32_t width, int32_t depth) const {
    if (width == 0 || depth == 0) {
        width = bitmapWidth();
        depth = bitmapBitsPerPixel();
    }
    // Formed in 64 bits so that no argument can overflow; every size a description holds gives the
    // same value as 32-bit arithmetic.
    return static_cast<int32_t>(wideStride(width, depth));
}

int ScreenGrabber::captureFrame() {
    if (!bitmapSection || !screenDC || !memoryDC)
        return 0;
    const int32_t height = bitmapHeight();
    const size_t size = static_cast<size_t>(imageSize());
    if (previousFrame)
        std::memcpy(previousFrame.get(), pixels, size);

    // As with any device context, the section is selected only for the copy. The copy's result is
    // not needed: a failed copy leaves the frame as it was, which reads as no change.
    platform::BitmapSection* earlier = memoryDC->select(bitmapSection.get());
    platform::blockCopy(*memoryDC, bitmapWidth(), height, *screenDC);
    memoryDC->select(earlier);

    firstChangedRow = 0;
    lastChangedRow = height - 1;
    changed = true;
    const size_t stride = static_cast<size_t>(rowStride(0, 0));
    if (!previousFrame)
        return 1;

    // Only the two ends are searched; rows inside the band are never compared. The forward search
    // compares the top row as well, so that a change there alone is still a change; the band then
    // stays on the top row, as it does when nothing changed.
    auto rowDiffers = [&](int32_t row) {
        const size_t offset = static_cast<size_t>(row) * stride;
        return std::memcmp(previousFrame.get() + offset, pixels + offset, stride) != 0;
    };
    while (firstChangedRow < height && !rowDiffers(firstChangedRow))
        ++firstChangedRow;
    changed = firstChangedRow < height;
    if (!changed)
        firstChangedRow = height - 1;
    while (lastChangedRow > firstChangedRow && !rowDiffers(lastChangedRow))
        --lastChangedRow;
    return 1;
}

int ScreenGrabber::captureDrawnArea(RowComparison comparison) {
    platform::ScreenArea area;
    if (!bitmapSection || !screenDC || !memoryDC || !previousFrame || !screenDC->drawnArea(area))
        return captureFrame();
    const int32_t height = bitmapHeight();
    changed = false;
    firstChangedRow = height - 1;
    lastChangedRow = height - 1;
    if (area.width <= 0 || area.height <= 0)
        return 1; // drawing that left the screen as it was
    // The area's screen lines as rows of the bottom-up bitmap.
    const int32_t lowRow = height - area.y - area.height;
    const int32_t highRow = height - 1 - area.y;
    const size_t stride = static_cast<size_t>(rowStride(0, 0));
    const size_t bandStart = static_cast<size_t>(lowRow) * stride;
    const size_t bandSize = static_cast<size_t>(highRow - lowRow + 1) * stride;
    if (comparison == RowComparison::Compare)
        std::memcpy(previousFrame.get() + bandStart, pixels + bandStart, bandSize);

    platform::BitmapSection* earlier = memoryDC->select(bitmapSection.get());
    const bool copied = platform::blockCopyArea(*memoryDC, area, *screenDC);
    memoryDC->select(earlier);
    if (!copied)
        return captureFrame();
    if (comparison == RowComparison::Skip) {
        firstChangedRow = lowRow;
        lastChangedRow = highRow;
        changed = true;
        return 1;
    }

    auto rowDiffers = [&](int32_t row) {
        const size_t offset = static_cast<size_t>(row) * stride;
        return std::memcmp(previousFrame.get() + offset, pixels + offset, stride) != 0;
    };
    int32_t first = lowRow;
    while (first <= highRow && !rowDiffers(first))
        ++first;
    if (first > highRow)
        return 1;
    int32_t last = highRow;
    while (last > first && !rowDiffers(last))
        --last;
    firstChangedRow = first;
    lastChangedRow = last;
    changed = true;
    return 1;
}

void ScreenGrabber::release() {
    previousFrame.reset();
    bitmapInfo.reset();
    bitmapSection.reset();
    pixels = nullptr;
    screenDC.reset();
    memoryDC.reset();
    firstChangedRow = 0;
    lastChangedRow = 0;
    changed = false;
}

int32_t ScreenGrabber::bitmapWidth() const {
    return bitmapInfo ? static_cast<int32_t>(platform::loadLittleEndian32(bitmapInfo.get() + WIDTH_AT)) : 0;
}

int32_t ScreenGrabber::bitmapHeight() const {
    return bitmapInfo ? static_cast<int32_t>(platform::loadLittleEndian32(bitmapInfo.get() + HEIGHT_AT)) : 0;
}

uint16_t ScreenGrabber::bitmapBitsPerPixel() const {
    return bitmapInfo ? platform::loadLittleEndian16(bitmapInfo.get() + BITS_PER_PIXEL_AT) : 0;
}

int32_t ScreenGrabber::imageSize() const {
    return bitmapInfo ? static_cast<int32_t>(platform::loadLittleEndian32(bitmapInfo.get() + IMAGE_SIZE_AT))
                      : 0;
}
