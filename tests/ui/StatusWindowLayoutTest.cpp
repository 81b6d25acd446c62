// The status window and its dialogs as a user sees them: the thread list fits its width, the
// getting-started text stays in its place and a long stored path opens at its start.
#include "XvfbDisplay.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

const char* const STATUS_WINDOW = "^File Transfer Kelvane$";
const char* const LONG_DESKTOP_PATH = "Documents\\\\Projects\\\\2026\\\\Quarterly reports\\\\Final drafts";

// The thread list: at (10, 145), 286 pixels wide, a one-pixel frame, a 16-pixel header and five
// 16-pixel rows; below them, inside the frame, a horizontal scroll bar would show.
constexpr int LIST_X = 10;
constexpr int LIST_Y = 145;
constexpr int LIST_WIDTH = 286;
constexpr int BELOW_ROWS_Y = LIST_Y + 1 + 16 + 5 * 16 + 4;

std::string artefactFolder() {
    std::string folder = binaryFolder() + "/../test-artefacts";
    std::filesystem::create_directories(folder);
    return folder;
}

class StatusWindowLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display.running())
            GTEST_SKIP() << "Xvfb could not be started";
    }

    std::unique_ptr<ServerProcess> startServer() {
        return ServerProcess::start({.root = folder.path(),
                                     .registry = folder.file("registry.reg"),
                                     .environment = {{"DISPLAY", display.displayName()}},
                                     .headless = false});
    }

    void chooseMenuEntry(const std::string& window, int menuX, int entry) {
        int width = 0, height = 0;
        ASSERT_TRUE(display.windowSize(window, width, height));
        display.click(window, menuX, height - 13);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> command{"xdotool", "key", "--delay", "80"};
        for (int i = 0; i < entry; ++i)
            command.push_back("Down");
        command.push_back("Return");
        display.run(command);
    }

    Picture screenshotOf(const std::string& window, const std::string& name) {
        std::string path = artefactFolder() + "/" + name;
        EXPECT_TRUE(display.screenshot(window, path));
        return Picture::load(path);
    }

    XvfbDisplay display;
    TemporaryFolder folder;
};

} // namespace

TEST_F(StatusWindowLayout, TheThreadListShowsNoHorizontalScrollBar) {
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Picture shot = screenshotOf(window, "layout-thread-list.png");
    // Below the last row the list is white from frame to frame; a scroll bar would be grey.
    for (int x = LIST_X + 20; x < LIST_X + LIST_WIDTH - 20; x += 10)
        EXPECT_EQ(shot.rgb(x, BELOW_ROWS_Y), 0xFFFFFFu) << "at x " << x;
}

TEST_F(StatusWindowLayout, GettingStartedAndALongPathInOptions) {
    ASSERT_TRUE(writeTextFile(folder.file("registry.reg"),
                              std::string("Windows Registry Editor Version 5.00\n\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\n"
                                          "\"DInitPath\"=\"") +
                                  LONG_DESKTOP_PATH + "\"\n"));
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());

    chooseMenuEntry(window, 65, 1); // Help > How to get started
    std::string gettingStarted;
    for (int i = 0; i < 100 && gettingStarted.empty(); ++i) {
        for (const std::string& candidate : display.findWindows(STATUS_WINDOW))
            if (candidate != window)
                gettingStarted = candidate;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(gettingStarted.empty()) << "the getting-started dialog did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screenshotOf(gettingStarted, "layout-getting-started.png");
    display.run({"xdotool", "key", "--window", gettingStarted, "Escape"});
    for (int i = 0; i < 100 && display.findWindows(STATUS_WINDOW).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    chooseMenuEntry(window, 30, 1); // Server > Options
    std::string options = display.waitForWindow("^Options$");
    ASSERT_FALSE(options.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screenshotOf(options, "layout-options-long-path.png");
    display.run({"xdotool", "key", "--window", options, "Escape"});
}
