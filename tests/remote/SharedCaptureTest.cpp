// Tests of SharedCapture: viewers on several threads share one grabber, each ends with the screen's
// pixels, and viewers joining or leaving do not disturb the others.
#include "server/remote/SharedCapture.h"

#include "platform/ByteOrder.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int32_t WIDTH = 96;
constexpr int32_t HEIGHT = 72;
constexpr int32_t STRIDE = WIDTH * 4;

// A 32-bit screen in memory that a drawing thread changes while viewers copy it: every touch of
// the image holds its own lock, as the X server keeps its screen consistent for each copy.
class DrawnScreen : public platform::ScreenContext {
  public:
    explicit DrawnScreen(std::vector<uint8_t>& sharedImage, std::mutex& sharedLock)
        : image(sharedImage), imageLock(sharedLock) {}
    int32_t width() const override { return WIDTH; }
    int32_t height() const override { return HEIGHT; }
    uint16_t bitsPerPixel() const override { return 32; }
    bool prepareCopies(const platform::SectionLayout& layout) override { return layout.stride == STRIDE; }
    bool copyScreen(const platform::SectionLayout&, uint8_t* pixels, int32_t, int32_t) override {
        std::lock_guard lock(imageLock);
        std::memcpy(pixels, image.data(), image.size());
        return true;
    }

  private:
    std::vector<uint8_t>& image;
    std::mutex& imageLock;
};

// The screen as a viewer's picture shows it: top-down 0x00RRGGBB words.
PixelFrame expectedPicture(const std::vector<uint8_t>& image) {
    PixelFrame frame;
    frame.resize(WIDTH, HEIGHT);
    for (int32_t line = 0; line < HEIGHT; ++line)
        for (int32_t x = 0; x < WIDTH; ++x)
            frame.row(line)[x] =
                platform::loadLittleEndian32(image.data() + (HEIGHT - 1 - line) * STRIDE + 4 * x) & 0xFFFFFFu;
    return frame;
}

struct Screen {
    std::vector<uint8_t> image = std::vector<uint8_t>(static_cast<size_t>(STRIDE) * HEIGHT, 0);
    std::mutex lock;
    std::atomic<int> grabbersMade{0};

    SharedCapture::GrabberMaker maker() {
        return [this] {
            ++grabbersMade;
            return std::make_unique<ScreenGrabber>(std::make_unique<DrawnScreen>(image, lock));
        };
    }

    // Paints a run of lines one colour.
    void paint(int32_t firstRow, int32_t rows, uint32_t colour) {
        std::lock_guard hold(lock);
        for (int32_t row = firstRow; row < firstRow + rows && row < HEIGHT; ++row)
            for (int32_t x = 0; x < WIDTH; ++x)
                platform::storeLittleEndian32(image.data() + row * STRIDE + 4 * x, colour);
    }
};

// One viewer as the channel runs it: looks, takes its band and brings its own picture up to date
// with its own encoder.
struct Viewer {
    SharedCapture& capture;
    SharedCapture::ViewerId id;
    PixelFrame shown;
    UpdateEncoder encoder;
    std::vector<uint8_t> message;
    uint32_t sequence = 0;
    uint32_t updates = 0;

    Viewer(SharedCapture& shared) : capture(shared), id(shared.addViewer()) { shown.resize(WIDTH, HEIGHT); }

    void step(bool look) {
        if (look) {
            ASSERT_NE(capture.look(), SharedCapture::Look::NoScreen);
        }
        const SharedCapture::Band band = capture.takeBand(id);
        if (band.empty())
            return;
        const auto reading = capture.lockPicture();
        if (encoder.build(capture.picture(), shown, band.firstLine, band.lastLine, sequence, message)) {
            ++sequence;
            ++updates;
        }
        ASSERT_FALSE(encoder.failed());
    }
};

TEST(SharedCaptureConcurrency, ViewersOnThreadsShareOneGrabberAndEndWithTheScreen) {
    Screen screen;
    SharedCapture capture(screen.maker());
    Viewer first(capture);
    Viewer second(capture);
    Viewer leaving(capture);
    std::atomic<bool> drawing{true};
    std::atomic<int> leavingSteps{0};
    std::atomic<int> stayingSteps{0};

    // The painter goes on until the leaving viewer has left and the others have looked many times
    // after that, so that the capture is shared before, while and after one viewer leaves.
    std::thread painter([&] {
        std::mt19937 random(14);
        for (int i = 0; i < 400 || leavingSteps < 20 || stayingSteps < 200; ++i) {
            screen.paint(static_cast<int32_t>(random() % HEIGHT), 1 + static_cast<int32_t>(random() % 9),
                         static_cast<uint32_t>(random()));
            std::this_thread::yield();
        }
        drawing = false;
    });
    auto runViewer = [&](Viewer& viewer, bool leavesMidway) {
        while (drawing) {
            viewer.step(true);
            if (!leavesMidway) {
                ++stayingSteps;
            } else if (++leavingSteps == 20) {
                capture.removeViewer(viewer.id);
                return;
            }
        }
    };
    std::thread firstThread(runViewer, std::ref(first), false);
    std::thread secondThread(runViewer, std::ref(second), false);
    std::thread leavingThread(runViewer, std::ref(leaving), true);
    painter.join();
    firstThread.join();
    secondThread.join();
    leavingThread.join();

    // One last look after the drawing stopped, by one viewer only: the other gets its band too.
    first.step(true);
    second.step(false);
    const PixelFrame expected = expectedPicture(screen.image);
    EXPECT_EQ(first.shown.pixels, expected.pixels);
    EXPECT_EQ(second.shown.pixels, expected.pixels);
    EXPECT_GT(first.updates, 0u);
    EXPECT_GT(second.updates, 0u);
    EXPECT_EQ(screen.grabbersMade.load(), 1);
    EXPECT_EQ(capture.viewerCount(), 2u);
}

TEST(SharedCapture, ViewerThatJoinsGetsTheWholePictureWithoutANewLook) {
    Screen screen;
    screen.paint(0, HEIGHT, 0x336699);
    screen.paint(10, 5, 0xFF0000);
    SharedCapture capture(screen.maker());
    Viewer early(capture);
    early.step(true);
    const PixelFrame expected = expectedPicture(screen.image);
    ASSERT_EQ(early.shown.pixels, expected.pixels);

    Viewer late(capture);
    late.step(false);
    EXPECT_EQ(late.shown.pixels, expected.pixels);
    EXPECT_EQ(late.updates, 1u);
    EXPECT_EQ(screen.grabbersMade.load(), 1);
}

TEST(SharedCapture, BandHoldsOnlyTheLinesDrawnSinceTheViewerLastTookIt) {
    Screen screen;
    SharedCapture capture(screen.maker());
    const SharedCapture::ViewerId viewer = capture.addViewer();
    ASSERT_EQ(capture.look(), SharedCapture::Look::NotDrawn); // black, as the picture starts
    SharedCapture::Band band = capture.takeBand(viewer);
    EXPECT_EQ(band.firstLine, 0); // a new viewer's band is the whole screen
    EXPECT_EQ(band.lastLine, HEIGHT - 1);
    EXPECT_TRUE(capture.takeBand(viewer).empty());

    screen.paint(HEIGHT - 1 - 30, 3, 0x00FF00); // memory rows 41..43: screen lines 28..30
    ASSERT_EQ(capture.look(), SharedCapture::Look::Drawn);
    band = capture.takeBand(viewer);
    EXPECT_EQ(band.firstLine, 28);
    EXPECT_EQ(band.lastLine, 30);
    EXPECT_EQ(band.width, WIDTH);
    EXPECT_EQ(band.height, HEIGHT);
}

TEST(SharedCapture, NoScreenIsReportedToEveryViewer) {
    SharedCapture capture([] { return std::unique_ptr<ScreenGrabber>(); });
    const SharedCapture::ViewerId viewer = capture.addViewer();
    EXPECT_EQ(capture.look(), SharedCapture::Look::NoScreen);
    const SharedCapture::Band band = capture.takeBand(viewer);
    EXPECT_EQ(band.width, 0);
    EXPECT_TRUE(band.empty());
}

TEST(SharedCapture, DeviceScreenIsSharedWhileHeldAndMadeAnewAfterTheLastHolderLeaves) {
    std::shared_ptr<SharedCapture> one = SharedCapture::ofDeviceScreen();
    std::shared_ptr<SharedCapture> two = SharedCapture::ofDeviceScreen();
    EXPECT_EQ(one.get(), two.get());
    std::weak_ptr<SharedCapture> watch = one;
    one.reset();
    two.reset();
    EXPECT_TRUE(watch.expired()); // the capture stopped with its last viewer
}

// A screen that tells where it was drawn on, as DAMAGE does, and copies such an area into any
// layout; an area of nothing told (nullopt) makes the capture copy the whole screen.
class ReportingScreen : public platform::ScreenContext {
  public:
    explicit ReportingScreen(Screen& owner) : screen(owner) {}
    int32_t width() const override { return WIDTH; }
    int32_t height() const override { return HEIGHT; }
    uint16_t bitsPerPixel() const override { return 32; }
    bool prepareCopies(const platform::SectionLayout& layout) override { return layout.stride == STRIDE; }
    bool copyScreen(const platform::SectionLayout&, uint8_t* pixels, int32_t, int32_t) override {
        std::memcpy(pixels, screen.image.data(), screen.image.size());
        return true;
    }
    bool drawnArea(platform::ScreenArea& area) const override {
        if (!drawn)
            return false;
        area = *drawn;
        return true;
    }
    bool copyScreenArea(const platform::SectionLayout& layout, uint8_t* pixels,
                        platform::ScreenArea area) override {
        ++areaCopies;
        for (int32_t line = area.y; line < area.y + area.height; ++line) {
            const uint8_t* from = screen.image.data() + (HEIGHT - 1 - line) * STRIDE + 4 * area.x;
            const int32_t row = layout.bottomUp ? layout.height - 1 - line : line;
            std::memcpy(pixels + row * layout.stride + 4 * area.x, from, static_cast<size_t>(area.width) * 4);
        }
        return true;
    }

    Screen& screen;
    std::optional<platform::ScreenArea> drawn;
    int areaCopies = 0;
};

TEST(SharedCapture, DrawnAreasGoStraightIntoThePictureAndAWholeCopyAfterThemMissesNothing) {
    Screen screen;
    screen.paint(0, HEIGHT, 0x203040);
    ReportingScreen* reporting = nullptr;
    SharedCapture capture([&] {
        auto context = std::make_unique<ReportingScreen>(screen);
        reporting = context.get();
        return std::make_unique<ScreenGrabber>(std::move(context));
    });
    Viewer viewer(capture);
    viewer.step(true); // nothing told yet: the whole screen
    ASSERT_EQ(viewer.shown.pixels, expectedPicture(screen.image).pixels);

    // Screen lines 20..24 (memory rows 47..51) drawn and told: only they are copied, into the picture.
    screen.paint(HEIGHT - 25, 5, 0xE0C010);
    reporting->drawn = platform::ScreenArea{.x = 0, .y = 20, .width = WIDTH, .height = 5};
    viewer.step(true);
    EXPECT_EQ(reporting->areaCopies, 1);
    EXPECT_EQ(viewer.shown.pixels, expectedPicture(screen.image).pixels);

    // The same lines painted back as they were, and nothing told: the whole copy compares with a
    // bitmap that never saw the drawn lines, yet the picture follows the screen.
    screen.paint(HEIGHT - 25, 5, 0x203040);
    reporting->drawn.reset();
    viewer.step(true);
    EXPECT_EQ(viewer.shown.pixels, expectedPicture(screen.image).pixels);
}

} // namespace
