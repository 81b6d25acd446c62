// Tests of ScreenGrabber on a private X server: depths, pixel layout, row order and changed band.
#include "server/remote/ScreenGrabber.h"
#include "tests/remote/DisplayTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Each instance runs against one DisplayCase from the list at the end of the file, and the private
// display stays up for the whole test, so every grabber made in a test body captures that display.
class ScreenCaptureTest : public testing::TestWithParam<DisplayCase> {
  protected:
    // The assertion in SetUp keeps the test body from running when the X server cannot start with
    // the case's screen spec and memory mode.
    void SetUp() override { ASSERT_TRUE(display.start(GetParam().screen, GetParam().sharedMemory)); }
    PrivateDisplay display;
};

TEST_P(ScreenCaptureTest, ScreenSizeAndDepthBecomeTheDescription) {
    const platform::ScreenSize size = platform::readScreenSize();
    EXPECT_EQ(size.width, 240);
    EXPECT_EQ(size.height, 320);

    ScreenGrabber grabber;
    ASSERT_NE(grabber.createSurface(), nullptr);
    EXPECT_EQ(grabber.bitmapWidth(), 240);
    EXPECT_EQ(grabber.bitmapHeight(), 320);
    EXPECT_EQ(grabber.bitmapBitsPerPixel(), GetParam().sectionBits);
    // With both arguments 0, rowStride takes width and bits from the description; 240 pixels
    // already fill whole four-byte units at 16 and at 32 bits, so the expected stride is unpadded:
    // 480 or 960 bytes.
    EXPECT_EQ(grabber.rowStride(0, 0), 240 * GetParam().sectionBits / 8);
}

TEST_P(ScreenCaptureTest, ColoursLandBottomUpInTheSectionLayout) {
    // The section's bits per pixel, which is 32 for the depth-24 and depth-30 screens and 16 for
    // depth 16, not the screen depth itself.
    const uint16_t bits = GetParam().sectionBits;
    struct Colour {
        const char* name;
        uint8_t red;
        uint8_t green;
        uint8_t blue;
        int line; // screen line, from the top
    };
    const Colour colours[] = {
        {.name = "red", .red = 255, .green = 0, .blue = 0, .line = 10},
        {.name = "green", .red = 0, .green = 255, .blue = 0, .line = 11},
        {.name = "blue", .red = 0, .green = 0, .blue = 255, .line = 200},
        {.name = "white", .red = 255, .green = 255, .blue = 255, .line = 319},
    };
    // Each fill is 3 pixels wide from x 5, covering pixels 5, 6 and 7 of its line.
    for (const auto& colour : colours)
        display.client.fill(5, colour.line, 3, 1,
                            display.client.pixelOf(colour.red, colour.green, colour.blue));

    ScreenGrabber grabber;
    ASSERT_NE(grabber.createSurface(), nullptr);
    ASSERT_EQ(grabber.captureFrame(), 1);
    const int32_t stride = grabber.rowStride(0, 0);
    for (const auto& colour : colours) {
        SCOPED_TRACE(colour.name);
        const uint8_t* row =
            grabber.pixels + static_cast<size_t>(319 - colour.line) * static_cast<size_t>(stride);
        // Pixels 4 and 8 lie just outside the 3-pixel box and must stay black, which shows the
        // colour is neither shifted nor widened.
        EXPECT_EQ(pixelAt(row, bits, 4), 0u);
        EXPECT_EQ(pixelAt(row, bits, 5), sectionPixel(bits, colour.red, colour.green, colour.blue));
        EXPECT_EQ(pixelAt(row, bits, 7), sectionPixel(bits, colour.red, colour.green, colour.blue));
        EXPECT_EQ(pixelAt(row, bits, 8), 0u);
    }
    // Compared with black, the band reaches from the lowest to the highest drawn row.
    EXPECT_EQ(grabber.firstChangedRow, 0);
    EXPECT_EQ(grabber.lastChangedRow, 319 - 10);
}

TEST_P(ScreenCaptureTest, LaterChangesGiveTheirOwnBand) {
    ScreenGrabber grabber;
    ASSERT_NE(grabber.createSurface(), nullptr);
    ASSERT_EQ(grabber.captureFrame(), 1);
    // A band with nothing changed collapses to the top row, height - 1.
    EXPECT_EQ(grabber.firstChangedRow, 319) << "a black screen is no change";

    const unsigned long white = display.client.pixelOf(255, 255, 255);
    struct Step {
        const char* name;
        int line;
        int32_t first;
        int32_t last;
    };
    const Step steps[] = {
        {.name = "one line", .line = 100, .first = 219, .last = 219},
        {.name = "nothing new", .line = -1, .first = 319, .last = 319},
        {.name = "top line only", .line = 0, .first = 319, .last = 319},
        {.name = "bottom line", .line = 319, .first = 0, .last = 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // A line of -1 means no drawing is made before the capture.
        if (step.line >= 0)
            display.client.fill(0, step.line, 240, 1, white);
        ASSERT_EQ(grabber.captureFrame(), 1);
        EXPECT_EQ(grabber.firstChangedRow, step.first);
        EXPECT_EQ(grabber.lastChangedRow, step.last);
    }
}

TEST_P(ScreenCaptureTest, DrawingIsReportedAndAStillScreenIsNot) {
    ScreenGrabber grabber;
    ASSERT_NE(grabber.createSurface(), nullptr);
    // screenMayHaveChanged reports drawing since the last question and clears it, so every answer
    // after the first covers only the interval since the previous call.
    EXPECT_TRUE(grabber.screenMayHaveChanged()) << "the first question always says true";
    EXPECT_FALSE(grabber.screenMayHaveChanged()) << "nothing was drawn";
    display.client.fill(10, 10, 5, 5, display.client.pixelOf(255, 0, 0));
    EXPECT_TRUE(grabber.screenMayHaveChanged());
    EXPECT_FALSE(grabber.screenMayHaveChanged()) << "each drawing is reported once";
    ASSERT_EQ(grabber.captureFrame(), 1);
    EXPECT_FALSE(grabber.screenMayHaveChanged()) << "a copy draws nothing";
}

// Capturing only where drawing was reported gives the very pixels and band of a whole capture,
// at every depth, with shared memory or without (then the whole screen is copied).
TEST_P(ScreenCaptureTest, DrawnAreaCaptureEqualsAWholeCapture) {
    ScreenGrabber areas;
    ScreenGrabber whole;
    ASSERT_NE(areas.createSurface(), nullptr);
    ASSERT_NE(whole.createSurface(), nullptr);
    EXPECT_TRUE(areas.screenMayHaveChanged());
    // Spending the first true answer and capturing once here leaves each loop capture accountable
    // only for the drawing made just before it.
    ASSERT_EQ(areas.captureDrawnArea(), 1);
    struct Drawing {
        const char* name;
        int x;
        int y;
        int width;
        int height;
        uint8_t red;
        int32_t first; // the band expected, rows bottom-up
        int32_t last;
    };
    const Drawing drawings[] = {
        {.name = "small box",
         .x = 17,
         .y = 40,
         .width = 9,
         .height = 5,
         .red = 200,
         .first = 275,
         .last = 279},
        {.name = "odd corner",
         .x = 231,
         .y = 0,
         .width = 9,
         .height = 1,
         .red = 90,
         .first = 319,
         .last = 319},
        {.name = "bottom right",
         .x = 200,
         .y = 300,
         .width = 40,
         .height = 20,
         .red = 30,
         .first = 0,
         .last = 19},
        {.name = "same colour again",
         .x = 17,
         .y = 40,
         .width = 9,
         .height = 5,
         .red = 200,
         .first = -1,
         .last = -1},
        {.name = "whole screen",
         .x = 0,
         .y = 0,
         .width = 240,
         .height = 320,
         .red = 60,
         .first = 0,
         .last = 319},
    };
    for (const auto& drawing : drawings) {
        SCOPED_TRACE(drawing.name);
        display.client.fill(drawing.x, drawing.y, drawing.width, drawing.height,
                            display.client.pixelOf(drawing.red, 120, 7));
        EXPECT_TRUE(areas.screenMayHaveChanged());
        ASSERT_EQ(areas.captureDrawnArea(), 1);
        ASSERT_EQ(whole.captureFrame(), 1);
        // The band is checked only when pixels really differ.
        EXPECT_EQ(areas.changed, drawing.first >= 0);
        if (drawing.first >= 0) {
            EXPECT_EQ(areas.firstChangedRow, drawing.first);
            EXPECT_EQ(areas.lastChangedRow, drawing.last);
        }
        // The buffer must match a whole capture byte for byte, including rows the drawn-area
        // capture did not copy.
        EXPECT_EQ(std::memcmp(areas.pixels, whole.pixels, static_cast<size_t>(whole.imageSize())), 0);
    }
    // The captures in the loop drew nothing, so no drawing is left to report.
    EXPECT_FALSE(areas.screenMayHaveChanged());
}

// Without the comparison the band is the drawn area's rows, even when the drawing changed nothing
// (where the display cannot tell the area, the whole screen is copied and compared as before), and
// the pixels are those of a whole capture.
TEST_P(ScreenCaptureTest, DrawnAreaWithoutComparisonGivesTheDrawnRows) {
    ScreenGrabber areas;
    ScreenGrabber whole;
    ASSERT_NE(areas.createSurface(), nullptr);
    ASSERT_NE(whole.createSurface(), nullptr);
    EXPECT_TRUE(areas.screenMayHaveChanged());
    ASSERT_EQ(areas.captureDrawnArea(ScreenGrabber::RowComparison::Skip), 1);
    // The test treats shared-memory cases as those where the drawn area is known; in the others
    // the whole screen is copied and compared.
    const bool areasKnown = GetParam().sharedMemory;
    for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(repeat == 0 ? "a new colour" : "the same colour again");
        display.client.fill(17, 40, 9, 5, display.client.pixelOf(200, 120, 7));
        EXPECT_TRUE(areas.screenMayHaveChanged());
        ASSERT_EQ(areas.captureDrawnArea(ScreenGrabber::RowComparison::Skip), 1);
        ASSERT_EQ(whole.captureFrame(), 1);
        // With a known area, the drawn rows are reported as changed even on the second repeat,
        // when the colour is the same. Otherwise only the first repeat, which brings a new colour,
        // counts as a change.
        EXPECT_EQ(areas.changed, areasKnown || repeat == 0);
        if (areasKnown) {
            EXPECT_EQ(areas.firstChangedRow, 275);
            EXPECT_EQ(areas.lastChangedRow, 279);
        }
        EXPECT_EQ(std::memcmp(areas.pixels, whole.pixels, static_cast<size_t>(whole.imageSize())), 0);
    }
}

// The depth-30 screen is run only with shared memory; it uses 32-bit sections like depth 24.
INSTANTIATE_TEST_SUITE_P(
    Displays, ScreenCaptureTest,
    testing::Values(
        DisplayCase{.name = "Depth24Shared", .screen = "240x320x24", .sharedMemory = true, .sectionBits = 32},
        DisplayCase{.name = "Depth24Plain", .screen = "240x320x24", .sharedMemory = false, .sectionBits = 32},
        DisplayCase{.name = "Depth16Shared", .screen = "240x320x16", .sharedMemory = true, .sectionBits = 16},
        DisplayCase{.name = "Depth16Plain", .screen = "240x320x16", .sharedMemory = false, .sectionBits = 16},
        DisplayCase{
            .name = "Depth30Shared", .screen = "240x320x30", .sharedMemory = true, .sectionBits = 32}),
    displayCaseName);

TEST(ScreenCapturePalette, EightBitDisplayIsNotCaptured) {
    PrivateDisplay display;
    ASSERT_TRUE(display.start("240x320x8", true));
    ScreenGrabber grabber;
    // An 8-bit screen gets no surface, and without a surface captureFrame returns 0.
    EXPECT_EQ(grabber.createSurface(), nullptr);
    EXPECT_EQ(grabber.captureFrame(), 0);
}

TEST(ScreenCaptureNoDisplay, NoBackendMeansNoSurface) {
    // A framebuffer device would give the grabber a backend, so the expectations below would not
    // hold.
    if (pathExists("/dev/fb0"))
        GTEST_SKIP() << "this machine has a framebuffer, which is a backend";
    unsetenv("DISPLAY");
    ScreenGrabber grabber;
    // With DISPLAY cleared before construction, the grabber has no screen context at all, and the
    // screen size reads as 0.
    EXPECT_EQ(grabber.screenDC, nullptr);
    EXPECT_EQ(grabber.createSurface(), nullptr);
    EXPECT_EQ(platform::readScreenSize().width, 0);
}

} // namespace
