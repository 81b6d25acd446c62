// The screen channel through the real kelvane-server, spoken to by an independent WebSocket client
// (python3-websockets): handshake and refusals, framing, masking, fragmentation, ping and close, the
// first picture equal to the X screen (also with indexed areas), pointer input, no key left held when a
// viewer goes, the clipboard both ways, and several viewers sharing one capture.
#include "tests/remote/DisplayTestSupport.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int WIDTH = 240;
constexpr int HEIGHT = 320;
constexpr unsigned SHIFT_MASK = 1; // the X modifier bit of Shift in the pointer's state

class ScreenChannelServerTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-websockets is not installed";
        ASSERT_TRUE(display.start("240x320x24", true));
        ASSERT_TRUE(writeTextFile(workspace.file("registry.reg"), ""));
        ServerProcessOptions options;
        options.root = workspace.path();
        options.registry = workspace.file("registry.reg");
        options.environment = {{"DISPLAY", display.server.displayName()}};
        server = ServerProcess::start(options);
        ASSERT_NE(server, nullptr) << "kelvane-server did not start";
    }

    // Runs the client's scenario; its exit status (0 on success).
    int runClient(const std::string& scenario, const std::string& output = "-") {
        const std::string command = "/usr/bin/python3 " KELVANE_SOURCE_DIR
                                    "/tests/remote/screen_channel_client.py " +
                                    std::to_string(server->port()) + " " + scenario + " " + output;
        return std::system(command.c_str());
    }

    // Fills a box on the X screen and in the expected picture.
    void draw(int x, int y, int w, int h, uint32_t rgb) {
        display.client.fill(x, y, w, h, display.client.pixelOf(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                expected[static_cast<size_t>(j) * WIDTH + static_cast<size_t>(i)] = rgb;
    }

    // Boxes of random places, sizes and colours.
    void drawRandomBoxes(std::mt19937& random, int count) {
        for (int i = 0; i < count; ++i)
            draw(static_cast<int>(random() % 200), static_cast<int>(random() % 280),
                 1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 40),
                 random() & 0xFFFFFF);
    }

    // Runs a scenario that writes the first picture it receives (width and height as two
    // little-endian 16-bit numbers, then R, G, B bytes) and compares it with the expected one.
    void expectFirstPicture(const std::string& scenario) {
        const std::string output = workspace.file("picture.bin");
        ASSERT_EQ(runClient(scenario, output), 0);
        std::ifstream file(output, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 4u + static_cast<size_t>(WIDTH) * HEIGHT * 3);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), WIDTH);
        EXPECT_EQ(bytes[2] | (bytes[3] << 8), HEIGHT);
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint32_t got =
                (static_cast<uint32_t>(bytes[4 + 3 * i]) << 16) | (bytes[5 + 3 * i] << 8) | bytes[6 + 3 * i];
            if (got != expected[i] && wrong++ < 5)
                ADD_FAILURE() << "pixel " << i % WIDTH << "," << i / WIDTH << ": " << std::hex << got
                              << " instead of " << expected[i];
        }
        EXPECT_EQ(wrong, 0);
    }

    PrivateDisplay display;
    TemporaryFolder workspace;
    std::unique_ptr<ServerProcess> server;
    std::vector<uint32_t> expected = std::vector<uint32_t>(static_cast<size_t>(WIDTH) * HEIGHT, 0);
};

TEST_F(ScreenChannelServerTest, BadUpgradeRequestsAndUnmaskedFramesAreRefused) {
    EXPECT_EQ(runClient("refusals"), 0);
}

TEST_F(ScreenChannelServerTest, FirstPictureEqualsTheScreenAfterRandomDrawing) {
    std::mt19937 random(14);
    // Large solid boxes, a few colours in small boxes, and single pixels of many colours, so that
    // every kind of area is needed.
    drawRandomBoxes(random, 20);
    for (int y = 200; y < 260; ++y)
        for (int x = 100; x < 160; ++x)
            draw(x, y, 1, 1, random() & 0xFFFFFF);
    expectFirstPicture("picture");
}

TEST_F(ScreenChannelServerTest, IndexedViewerGetsTheSamePicture) {
    std::mt19937 random(15);
    // Solid boxes, a block of text-like pixels of two colours (an indexed area) and one of many
    // colours beside it (more than an indexed area can name).
    drawRandomBoxes(random, 20);
    for (int y = 130; y < 190; ++y)
        for (int x = 0; x < 60; ++x)
            draw(x, y, 1, 1, random() % 3 == 0 ? 0x000000 : 0xF0F0F0);
    for (int y = 200; y < 260; ++y)
        for (int x = 100; x < 160; ++x)
            draw(x, y, 1, 1, random() & 0xFFFFFF);
    expectFirstPicture("indexed-picture");
}

TEST_F(ScreenChannelServerTest, PointerMessageMovesThePointer) {
    ASSERT_EQ(runClient("pointer"), 0);
    EXPECT_EQ(display.client.pointer().x, 100);
    EXPECT_EQ(display.client.pointer().y, 150);
}

// Waits until Shift is up; false when it is still held after a second.
bool shiftReleasedWithin(const XClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while ((client.pointer().mask & SHIFT_MASK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return (client.pointer().mask & SHIFT_MASK) == 0;
}

TEST_F(ScreenChannelServerTest, NoKeyStaysHeldWhenTheViewerLetsGoOrLeaves) {
    for (const char* scenario : {"hold-then-release", "hold-shift"}) {
        SCOPED_TRACE(scenario);
        ASSERT_EQ(runClient(scenario), 0);
        EXPECT_TRUE(shiftReleasedWithin(display.client));
    }
}

TEST_F(ScreenChannelServerTest, ClipboardTextGoesBothWays) {
    if (std::system("command -v xclip >/dev/null") != 0)
        GTEST_SKIP() << "xclip is not installed";
    EXPECT_EQ(runClient("clipboard"), 0);
}

TEST_F(ScreenChannelServerTest, TwoViewersFollowTheScreenAndOneLeavingDisturbsNotTheOther) {
    if (std::system("command -v xsetroot >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "xsetroot or ImageMagick's import is not installed";
    EXPECT_EQ(runClient("two-viewers"), 0);
}

} // namespace
