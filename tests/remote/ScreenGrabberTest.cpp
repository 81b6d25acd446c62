// Tests of ScreenGrabber over an in-memory screen: description, stride, changed band, lifecycle.
#include "server/remote/ScreenGrabber.h"

#include "tests/remote/FakeScreen.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

// Every allocation of this test program is counted, so that a capture can be shown to make none.
// The replacements pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Each call to either replaced scalar operator new (throwing or nothrow) adds one. The array forms
// forward to the scalar forms, so each array allocation is counted once as well.
std::atomic<long> allocationCount{0};
}

void* operator new(size_t size) {
    ++allocationCount;
    // A zero-byte request still asks malloc for one byte, so new returns a usable non-null pointer
    // instead of whatever malloc(0) gives.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    // The throwing form must not return null, so a failed malloc becomes std::bad_alloc.
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
// The nothrow form returns malloc's null on failure instead of throwing, but still counts the
// attempt.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++allocationCount;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every delete form frees with free, matching the malloc in every new; the sized forms ignore the
// size.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Ownership of the fake screen passes to the grabber. The optional out-pointer lets a test change
// the fake's rows and read its counters, and the tests use it only while that grabber exists.
ScreenGrabber grabberOn(int32_t width, int32_t height, uint16_t depth, FakeScreen** screen = nullptr) {
    auto fake = std::make_unique<FakeScreen>(width, height, depth);
    if (screen)
        *screen = fake.get();
    return ScreenGrabber(std::move(fake));
}

// Copies the first size bytes of the description; size must not exceed what describeBitmap wrote
// (52 bytes for a masked 16-bit description).
Bytes descriptionOf(const ScreenGrabber& grabber, size_t size) {
    return Bytes(grabber.bitmapInfo.get(), grabber.bitmapInfo.get() + size);
}

TEST(ScreenGrabberDescription, SixteenBitsIsFiftyTwoBytesWithFiveFiveFiveMasks) {
    ScreenGrabber grabber(nullptr);
    ASSERT_EQ(grabber.describeBitmap(240, 320, 16), 1);
    // The stride is 240 x 2 = 480 bytes, so the image size is 480 x 320 = 153600 = 0x025800,
    // stored little-endian as 00 58 02 00. The masks 0x7C00, 0x03E0 and 0x001F give five bits to
    // each colour.
    const Bytes expected = {
        40,   0,    0,    0,             // header size
        240,  0,    0,    0,             // width
        0x40, 0x01, 0,    0,             // height 320, positive: bottom-up
        1,    0,                         // planes
        16,   0,                         // bits per pixel
        3,    0,    0,    0,             // compression: colour masks follow
        0x00, 0x58, 0x02, 0,             // image size 480 x 320 = 153600
        0,    0,    0,    0, 0, 0, 0, 0, // resolutions
        0,    0,    0,    0, 0, 0, 0, 0, // colours used and important
        0x00, 0x7C, 0,    0,             // red mask
        0xE0, 0x03, 0,    0,             // green mask
        0x1F, 0x00, 0,    0,             // blue mask
    };
    EXPECT_EQ(descriptionOf(grabber, 52), expected);
    // A successful description also allocates the previous-frame buffer that captures compare
    // against.
    EXPECT_NE(grabber.previousFrame, nullptr);
}

TEST(ScreenGrabberDescription, DepthDecidesSizeCompressionAndMasks) {
    struct Case {
        int32_t depth;
        uint32_t compression;
        Bytes trailer; // the bytes after the 40-byte header: masks, or 4 zero bytes
        uint32_t imageSize;
    };
    // Depths 24 and 12 use compression 0 followed by four zero bytes. Depths 16 and 32 use
    // compression 3 with three masks; at 32 bits these are 0xFF0000, 0xFF00 and 0xFF. Image sizes
    // are stride x 320, and 240 x 12 bits = 360 bytes needs no padding.
    const Case cases[] = {
        {.depth = 16,
         .compression = 3,
         .trailer = {0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0},
         .imageSize = 480 * 320},
        {.depth = 24, .compression = 0, .trailer = {0, 0, 0, 0}, .imageSize = 720 * 320},
        {.depth = 32,
         .compression = 3,
         .trailer = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0},
         .imageSize = 960 * 320},
        {.depth = 12, .compression = 0, .trailer = {0, 0, 0, 0}, .imageSize = 360 * 320},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.depth);
        ScreenGrabber grabber(nullptr);
        ASSERT_EQ(grabber.describeBitmap(240, 320, testCase.depth), 1);
        const Bytes all = descriptionOf(grabber, 40 + testCase.trailer.size());
        EXPECT_EQ(Bytes(all.begin() + 40, all.end()), testCase.trailer);
        // Byte 16 is the low byte of the compression field; the higher bytes are covered by the
        // trailer-independent header.
        EXPECT_EQ(all[16], testCase.compression);
        EXPECT_EQ(grabber.bitmapBitsPerPixel(), testCase.depth);
        EXPECT_EQ(grabber.imageSize(), static_cast<int32_t>(testCase.imageSize));
        EXPECT_EQ(grabber.bitmapWidth(), 240);
        EXPECT_EQ(grabber.bitmapHeight(), 320);
    }
}

TEST(ScreenGrabberDescription, PaletteDepthsAndUnrepresentableSizesFail) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t depth;
    };
    // Palette depths (8, 4, 1) are refused. 65536 x 65536 x 4 bytes does not fit a 32-bit image
    // size. A zero width and a negative height are also refused.
    const Case cases[] = {
        {.width = 240, .height = 320, .depth = 8},
        {.width = 240, .height = 320, .depth = 4},
        {.width = 240, .height = 320, .depth = 1},
        {.width = 65536, .height = 65536, .depth = 32}, // 16 GiB: beyond a 32-bit image size
        {.width = 0, .height = 320, .depth = 16},
        {.width = 240, .height = -1, .depth = 16},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.width << "x" << testCase.height << "x" << testCase.depth);
        ScreenGrabber grabber(nullptr);
        EXPECT_EQ(grabber.describeBitmap(testCase.width, testCase.height, testCase.depth), 0);
        // A refused description leaves neither the description nor the previous frame allocated.
        EXPECT_EQ(grabber.bitmapInfo, nullptr);
        EXPECT_EQ(grabber.previousFrame, nullptr);
    }
    // The band is reset before the depth is checked.
    ScreenGrabber grabber(nullptr);
    grabber.firstChangedRow = 7;
    EXPECT_EQ(grabber.describeBitmap(240, 320, 8), 0);
    // Even on refusal, the band is set to the whole height, 0 to 319.
    EXPECT_EQ(grabber.firstChangedRow, 0);
    EXPECT_EQ(grabber.lastChangedRow, 319);
}

TEST(ScreenGrabberDescription, ASecondDescriptionChangesNothing) {
    ScreenGrabber grabber(nullptr);
    ASSERT_EQ(grabber.describeBitmap(240, 320, 16), 1);
    const Bytes before = descriptionOf(grabber, 52);
    grabber.firstChangedRow = 5;
    // Once a description exists, describeBitmap returns 1 without rewriting it or resetting the
    // band, so the 100x100x32 request is ignored.
    EXPECT_EQ(grabber.describeBitmap(100, 100, 32), 1);
    EXPECT_EQ(descriptionOf(grabber, 52), before);
    EXPECT_EQ(grabber.firstChangedRow, 5);
}

TEST(ScreenGrabberStride, RowsRoundUpToFourBytes) {
    struct Case {
        int32_t width;
        int32_t depth;
        int32_t stride;
    };
    // Stride is width x depth bits rounded up to 32 bits, then given in bytes. For example, 241 x
    // 16 = 3856 bits = 482 bytes, padded to 484; 33 x 1 = 33 bits, padded to 64 bits = 8 bytes; 5
    // x 8 = 5 bytes, padded to 8.
    const Case cases[] = {
        {.width = 240, .depth = 16, .stride = 480}, {.width = 241, .depth = 16, .stride = 484},
        {.width = 240, .depth = 24, .stride = 720}, {.width = 241, .depth = 24, .stride = 724},
        {.width = 1, .depth = 24, .stride = 4},     {.width = 3, .depth = 8, .stride = 4},
        {.width = 5, .depth = 8, .stride = 8},      {.width = 1920, .depth = 32, .stride = 7680},
        {.width = 33, .depth = 1, .stride = 8},
    };
    ScreenGrabber grabber(nullptr);
    for (const auto& testCase : cases)
        EXPECT_EQ(grabber.rowStride(testCase.width, testCase.depth), testCase.stride)
            << testCase.width << " pixels at " << testCase.depth << " bits";
    // Without a description, 0 and 0 give 0.
    EXPECT_EQ(grabber.rowStride(0, 0), 0);
}

TEST(ScreenGrabberStride, ZeroArgumentsReadTheDescription) {
    ScreenGrabber grabber = grabberOn(241, 320, 24);
    ASSERT_NE(grabber.createSurface(), nullptr);
    // If either argument is 0, both come from the description. So (0, 16) and (100, 0) both give
    // 724, the stride of 241 pixels at 24 bits, not 484 or 300.
    EXPECT_EQ(grabber.rowStride(0, 0), grabber.rowStride(241, 24));
    EXPECT_EQ(grabber.rowStride(0, 16), 724);
    EXPECT_EQ(grabber.rowStride(100, 0), 724);
}

TEST(ScreenGrabberSurface, DepthFromTheScreenDecidesWhetherASurfaceIsMade) {
    struct Case {
        uint16_t depth;
        bool made;
    };
    // Depth 12 can be described but gets no section, so a description alone does not promise a
    // surface.
    const Case cases[] = {
        {.depth = 16, .made = true}, {.depth = 24, .made = true},  {.depth = 32, .made = true},
        {.depth = 8, .made = false}, {.depth = 12, .made = false}, // described, but no section of 12 bits
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.depth);
        ScreenGrabber grabber = grabberOn(64, 48, testCase.depth);
        platform::BitmapSection* section = grabber.createSurface();
        EXPECT_EQ(section != nullptr, testCase.made);
        EXPECT_EQ(grabber.pixels != nullptr, testCase.made);
        if (section) {
            // A second call returns the existing section instead of making another.
            EXPECT_EQ(grabber.createSurface(), section) << "made once";
        }
    }
}

TEST(ScreenGrabberSurface, NoScreenContextMeansNoSurfaceAndNoCapture) {
    ScreenGrabber grabber(nullptr);
    // A grabber built without a screen has no memory context, which the next two failures follow
    // from.
    EXPECT_EQ(grabber.memoryDC, nullptr);
    EXPECT_EQ(grabber.createSurface(), nullptr);
    EXPECT_EQ(grabber.captureFrame(), 0);
}

// The rows the fake screen changes between two captures, and the band expected from them.
struct BandCase {
    const char* name;
    std::vector<int32_t> changedRows;
    int32_t first;
    int32_t last;
};

TEST(ScreenGrabberCapture, ChangedRowsGiveTheBandFromEachEnd) {
    constexpr int32_t HEIGHT = 8;
    // No change and a change in the top line only both give 7 to 7; the changed flag separates
    // them.
    const BandCase cases[] = {
        {.name = "no change", .changedRows = {}, .first = 7, .last = 7},
        {.name = "top line only", .changedRows = {7}, .first = 7, .last = 7},
        {.name = "one row", .changedRows = {3}, .first = 3, .last = 3},
        {.name = "bottom line only", .changedRows = {0}, .first = 0, .last = 0},
        {.name = "bottom and top lines", .changedRows = {0, 7}, .first = 0, .last = 7},
        {.name = "rows apart, unchanged rows between", .changedRows = {2, 5}, .first = 2, .last = 5},
        {.name = "a run of rows", .changedRows = {1, 2, 3, 4, 5, 6}, .first = 1, .last = 6},
        {.name = "a row and the top line", .changedRows = {4, 7}, .first = 4, .last = 7},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeScreen* screen = nullptr;
        ScreenGrabber grabber = grabberOn(40, HEIGHT, 16, &screen);
        ASSERT_NE(grabber.createSurface(), nullptr);
        // The fake starts black and the first capture is compared with black, so this capture sets
        // a baseline with no change.
        ASSERT_EQ(grabber.captureFrame(), 1); // the black screen against black: no change
        for (int32_t row : testCase.changedRows)
            screen->touchRow(row);
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_EQ(grabber.firstChangedRow, testCase.first);
        EXPECT_EQ(grabber.lastChangedRow, testCase.last);
        // The pixel buffer holds the whole image, whatever the band.
        EXPECT_EQ(std::memcmp(grabber.pixels, screen->image.data(), screen->image.size()), 0);
    }
}

TEST(ScreenGrabberCapture, ChangedTellsAnyDifferenceIncludingTheTopLine) {
    constexpr int32_t HEIGHT = 8;
    struct ChangedCase {
        const char* name;
        std::vector<int32_t> changedRows;
        bool changed;
    };
    const ChangedCase cases[] = {
        {.name = "no change", .changedRows = {}, .changed = false},
        {.name = "top line only", .changedRows = {7}, .changed = true},
        {.name = "bottom line only", .changedRows = {0}, .changed = true},
        {.name = "a row inside", .changedRows = {4}, .changed = true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeScreen* screen = nullptr;
        ScreenGrabber grabber = grabberOn(40, HEIGHT, 32, &screen);
        ASSERT_NE(grabber.createSurface(), nullptr);
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_FALSE(grabber.changed) << "black against black";
        for (int32_t row : testCase.changedRows)
            screen->touchRow(row);
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_EQ(grabber.changed, testCase.changed);
    }
}

// Rows are touched before the surface is made, so the first capture sees them against an all-black
// previous frame; nothing drawn gives height - 1, which is 9.
TEST(ScreenGrabberCapture, FirstCaptureIsComparedWithBlack) {
    const BandCase cases[] = {
        {.name = "all black", .changedRows = {}, .first = 9, .last = 9},
        {.name = "rows 2 to 4 drawn", .changedRows = {2, 3, 4}, .first = 2, .last = 4},
        {.name = "everything drawn", .changedRows = {0, 5, 9}, .first = 0, .last = 9},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeScreen* screen = nullptr;
        ScreenGrabber grabber = grabberOn(16, 10, 32, &screen);
        for (int32_t row : testCase.changedRows)
            screen->touchRow(row);
        ASSERT_NE(grabber.createSurface(), nullptr);
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_EQ(grabber.firstChangedRow, testCase.first);
        EXPECT_EQ(grabber.lastChangedRow, testCase.last);
    }
}

TEST(ScreenGrabberCapture, OneRowScreenIsRowZeroWithoutComparing) {
    FakeScreen* screen = nullptr;
    ScreenGrabber grabber = grabberOn(16, 1, 16, &screen);
    ASSERT_NE(grabber.createSurface(), nullptr);
    ASSERT_EQ(grabber.captureFrame(), 1);
    // With one row, height - 1 is also 0, so the band is 0 to 0 in either case.
    EXPECT_EQ(grabber.firstChangedRow, 0);
    EXPECT_EQ(grabber.lastChangedRow, 0);
}

TEST(ScreenGrabberCapture, WithoutPreviousFrameEveryCaptureIsWhole) {
    ScreenGrabber grabber = grabberOn(16, 10, 16);
    ASSERT_NE(grabber.createSurface(), nullptr);
    // Without a previous frame nothing can be compared, so every capture reports the full band, 0
    // to height - 1.
    grabber.previousFrame.reset(); // as when its allocation failed
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_EQ(grabber.firstChangedRow, 0);
        EXPECT_EQ(grabber.lastChangedRow, 9);
    }
}

TEST(ScreenGrabberCapture, CaptureAllocatesNothing) {
    FakeScreen* screen = nullptr;
    ScreenGrabber grabber = grabberOn(240, 320, 16, &screen);
    ASSERT_NE(grabber.createSurface(), nullptr);
    // The count is read after createSurface, so the surface and previous-frame allocations are
    // excluded and only the captures are measured.
    const long before = allocationCount.load();
    for (int i = 0; i < 5; ++i) {
        screen->touchRow(i * 10);
        ASSERT_EQ(grabber.captureFrame(), 1);
    }
    EXPECT_EQ(allocationCount.load(), before);
    // Each of the five captures copies from the fake exactly once.
    EXPECT_EQ(screen->copies, 5);
}

TEST(ScreenGrabberLifecycle, ReleaseEmptiesEverythingAndMayBeRepeated) {
    ScreenGrabber grabber = grabberOn(16, 10, 16);
    ASSERT_NE(grabber.createSurface(), nullptr);
    ASSERT_EQ(grabber.captureFrame(), 1);
    for (int i = 0; i < 2; ++i) {
        grabber.release();
        EXPECT_EQ(grabber.bitmapSection, nullptr);
        EXPECT_EQ(grabber.bitmapInfo, nullptr);
        EXPECT_EQ(grabber.pixels, nullptr);
        EXPECT_EQ(grabber.previousFrame, nullptr);
        EXPECT_EQ(grabber.memoryDC, nullptr);
        EXPECT_EQ(grabber.screenDC, nullptr);
        EXPECT_EQ(grabber.firstChangedRow, 0);
        // After release the band is 0 to 0, not the whole height, and capturing fails until a new
        // surface is made.
        EXPECT_EQ(grabber.lastChangedRow, 0);
        EXPECT_EQ(grabber.captureFrame(), 0);
    }
}

} // namespace
