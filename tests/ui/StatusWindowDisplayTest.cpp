// The status window and the Options dialog on a real display (a private Xvfb), driven like a user.
#include "XvfbDisplay.h"
#include "platform/Registry.h"
#include "server/settings/SettingsKeys.h"
#include "tests/support/RawExchange.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Anchored at both ends, so xdotool's name search matches only a title that is exactly this text;
// waitForWindow then accepts it only when one such window is visible.
const char* const STATUS_WINDOW = "^File Transfer Kelvane$";

// Colours of the state strip's pictures, sampled in the middle of each picture.
constexpr uint32_t BUSY_BLUE = 0x0000FF;
constexpr uint32_t IDLE_RED = 0xFF0000;
constexpr uint32_t LISTENING_GREEN = 0x00C000;
// This gold is looked for at a point near the window's top-right corner, not in the thread list.
constexpr uint32_t PADLOCK_GOLD = 0xFFC000;

// Where the thread list draws the picture of row n: the list at (10, 145), a one-pixel frame,
// a 16-pixel header and 16-pixel rows; the picture one pixel into the first cell.
int pictureX() {
    // Frame at x 10, one pixel of frame, one pixel into the cell, then 8 to the middle of a
    // 16-pixel picture: 10 + 1 + 1 + 8 = 20.
    return 10 + 1 + 1 + 8;
}
int pictureY(int row) {
    // Row 0 starts at 145 + 1 + 16 = 162 and is sampled at 169; row 2 at 162 + 32 + 7 = 201.
    return 145 + 1 + 16 + row * 16 + 7;
}

// Six samples for five workers: the sixth lets the tests check that no extra row was drawn,
// because its pixel must not be a state colour.
std::vector<uint32_t> rowPictureColours(const Picture& shot) {
    std::vector<uint32_t> colours;
    for (int row = 0; row < 6; ++row)
        colours.push_back(shot.rgb(pictureX(), pictureY(row)));
    return colours;
}

// Padlock gold is not a state, and neither is the list's background, so an empty row gives false.
bool isStatePicture(uint32_t colour) {
    return colour == BUSY_BLUE || colour == IDLE_RED || colour == LISTENING_GREEN;
}

// Screenshots go beside the test binary rather than into the temporary folder, and the folder is
// created on every call.
std::string artefactFolder() {
    std::string folder = binaryFolder() + "/../test-artefacts";
    std::filesystem::create_directories(folder);
    return folder;
}

class StatusWindowDisplay : public ::testing::Test {
  protected:
    // The display is started when the fixture is constructed, before SetUp; without Xvfb each test
    // is skipped instead of failing.
    void SetUp() override {
        if (!display.running())
            GTEST_SKIP() << "Xvfb could not be started";
    }

    // With headless false the server opens its status window on this fixture's private display,
    // and both its root and its registry file are inside this test's temporary folder.
    std::unique_ptr<ServerProcess> startServer() {
        return ServerProcess::start({.root = folder.path(),
                                     .registry = registryPath(),
                                     .environment = {{"DISPLAY", display.displayName()}},
                                     .headless = false});
    }

    // The same file is given to the server and to platform::setRegistryFile, so a test can write
    // settings before the start and read them back after a dialog closes.
    std::string registryPath() const { return folder.file("registry.reg"); }

    // Opens a menu of the menu bar and chooses its n-th entry (separators do not count).
    void chooseMenuEntry(const std::string& window, int menuX, int entry) {
        int width = 0, height = 0;
        ASSERT_TRUE(display.windowSize(window, width, height));
        // The menu bar lies along the bottom of the window, so the click goes 13 pixels above the
        // bottom edge.
        display.click(window, menuX, height - 13);
        // Gives the menu time to open before the keys arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // One Down per entry from the top: entry 1 sends Down Return, entry 2 Down Down Return.
        std::vector<std::string> keys(static_cast<size_t>(entry), "Down");
        keys.push_back("Return");
        std::vector<std::string> command{"xdotool", "key", "--delay", "80"};
        command.insert(command.end(), keys.begin(), keys.end());
        // Sent without --window, so the keys reach whatever holds the focus, here the open menu.
        display.run(command);
    }

    // Each call overwrites the file of that name, so a retry loop keeps only its last picture; if
    // import or convert fails, the returned Picture is empty and rgb gives 0 everywhere.
    Picture screenshotOf(const std::string& window, const std::string& name) {
        std::string path = artefactFolder() + "/" + name;
        EXPECT_TRUE(display.screenshot(window, path));
        return Picture::load(path);
    }

    // Declared before folder, so Xvfb starts first and stops last.
    XvfbDisplay display;
    TemporaryFolder folder;
};

TEST_F(StatusWindowDisplay, OpensWithItsTitleAndFiveWorkerRows) {
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty()) << server->errors();
    // getwindowname ends its output with a newline, which is why the expected text has one.
    EXPECT_EQ(display.run({"xdotool", "getwindowname", window}), "File Transfer Kelvane\n");

    // Rows arrive by notification: wait until all five show their picture.
    std::vector<uint32_t> colours;
    Picture shot;
    // Up to 50 attempts, 100 ms apart plus the time for each screenshot; after that the checks
    // below use whatever was seen last.
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = screenshotOf(window, "status-window-start.png");
        colours = rowPictureColours(shot);
        // Only the first five samples count here; the sixth must stay blank.
        if (std::count_if(colours.begin(), colours.begin() + 5, isStatePicture) == 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int row = 0; row < 5; ++row)
        EXPECT_TRUE(colours[row] == IDLE_RED || colours[row] == LISTENING_GREEN)
            << "row " << row << std::hex << " colour " << colours[row];
    // Of the five idle workers exactly one shows the listening picture.
    EXPECT_EQ(std::count(colours.begin(), colours.begin() + 5, LISTENING_GREEN), 1);
    EXPECT_FALSE(isStatePicture(colours[5])); // no sixth row
    // Without UsePass at start there is no padlock.
    EXPECT_NE(shot.rgb(shot.width - 16 + 5, 2 + 11), PADLOCK_GOLD);

    EXPECT_EQ(server->stop(), 0);
}

TEST_F(StatusWindowDisplay, ShowsPadlockAndABusyDownloadInTheScreenshot) {
    // The setting is written to the file before the server starts, so UsePass is already on when
    // the window first draws.
    platform::setRegistryFile(registryPath());
    platform::RegistryKey key;
    ASSERT_EQ(platform::createRegistryKey(platform::RegistryRoot::LocalMachine, SETTINGS_KEY_PATH, key),
              platform::RegistryStatus::Ok);
    uint32_t one = 1;
    // The DWORD 1 is written as the four bytes of a uint32_t.
    ASSERT_EQ(platform::setRegistryValue(key, USE_PASS_VALUE, platform::REGISTRY_TYPE_DWORD, &one, 4),
              platform::RegistryStatus::Ok);
    // A large file that the client below never reads keeps its worker busy.
    {
        int file = ::open(folder.file("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        // 256 << 20 is 268,435,456 bytes (256 MiB); ftruncate gives the file that length without
        // writing any data.
        ASSERT_EQ(::ftruncate(file, 256 << 20), 0);
        ::close(file);
    }
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());

    int client = connectLoopback(server->port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(
        sendBytes(client, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3005\r\n\r\nbig.bin\r\n"));
    // Let the Time(S) column count a little before the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    Picture shot;
    std::vector<uint32_t> colours;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = screenshotOf(window, "status-window.png");
        colours = rowPictureColours(shot);
        // The loop ends only when exactly one of the six samples is busy and all five worker rows
        // show a state.
        if (std::count(colours.begin(), colours.end(), BUSY_BLUE) == 1 &&
            std::count_if(colours.begin(), colours.begin() + 5, isStatePicture) == 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(std::count(colours.begin(), colours.end(), BUSY_BLUE), 1);
    EXPECT_EQ(std::count_if(colours.begin(), colours.begin() + 5, isStatePicture), 5);
    EXPECT_EQ(shot.rgb(shot.width - 16 + 5, 2 + 11), PADLOCK_GOLD);

    ::close(client);
    EXPECT_EQ(server->stop(), 0);
}

// Whether the restart button on the menu bar shows its picture in full colour (enabled).
bool restartButtonEnabled(const Picture& shot) {
    for (int y = shot.height - 26; y < shot.height; ++y)
        for (int x = 100; x < 124; ++x)
            if (shot.rgb(x, y) == IDLE_RED)
                return true;
    return false;
}

TEST_F(StatusWindowDisplay, RestartButtonFollowsClicksAndRestartsTheBusyWorker) {
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());
    // With no row selected the button starts out disabled.
    EXPECT_FALSE(restartButtonEnabled(screenshotOf(window, "restart-1-start.png")));

    // A client that never sends the body it announced keeps one worker busy.
    int client = connectLoopback(server->port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendBytes(client, "POST / HTTP/1.1\r\nCommand-ID: 3006\r\nContent-Length: 12\r\n\r\n"));
    // This stays -1 until a screenshot shows a busy row among the five.
    int busyRow = -1;
    for (int attempt = 0; attempt < 50 && busyRow < 0; ++attempt) {
        std::vector<uint32_t> colours = rowPictureColours(screenshotOf(window, "restart-2-busy.png"));
        for (int row = 0; row < 5; ++row)
            if (colours[row] == BUSY_BLUE)
                busyRow = row;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(busyRow, 0);
    // Only one client is connected, so another row is taken as idle: row 4, or row 3 when the busy
    // row is 4.
    int idleRow = busyRow == 4 ? 3 : 4;

    // Clicking at x 150, inside the list, at the middle height of the row selects that row.
    display.click(window, 150, pictureY(busyRow));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(restartButtonEnabled(screenshotOf(window, "restart-3-busy-clicked.png")));
    // Selecting an idle row must disable the button again; selecting the busy row a second time
    // must enable it once more.
    display.click(window, 150, pictureY(idleRow));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(restartButtonEnabled(screenshotOf(window, "restart-4-idle-clicked.png")));
    display.click(window, 150, pictureY(busyRow));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture enabled = screenshotOf(window, "restart-5-busy-clicked.png");
    ASSERT_TRUE(restartButtonEnabled(enabled));

    // Pressing it ends the stuck client's connection and disables the button again.
    display.click(window, 112, enabled.height - 13);
    bool closedByServer = false;
    // Waits for the server to close the connection; closedByServer reports whether it did.
    readUntilClosed(client, 5000, &closedByServer);
    EXPECT_TRUE(closedByServer);
    ::close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture after = screenshotOf(window, "restart-6-restarted.png");
    EXPECT_FALSE(restartButtonEnabled(after));
    std::vector<uint32_t> colours = rowPictureColours(after);
    // After the restart no row is busy, yet all five rows are still there with a state picture.
    EXPECT_EQ(std::count(colours.begin(), colours.end(), BUSY_BLUE), 0);
    EXPECT_EQ(std::count_if(colours.begin(), colours.begin() + 5, isStatePicture), 5);

    EXPECT_EQ(server->stop(), 0);
}

TEST_F(StatusWindowDisplay, OptionsStoresWhatWasTypedAndCancelWritesNothing) {
    auto server = startServer();
    ASSERT_NE(server, nullptr);
    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());

    chooseMenuEntry(window, 30, 1); // Server > Options
    std::string options = display.waitForWindow("^Options$");
    ASSERT_FALSE(options.empty());

    // While the dialog is open the status window goes on with its timer: the uptime line changes.
    display.run({"xdotool", "windowmove", options, "420", "200"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture before = screenshotOf(window, "status-window-behind-options-1.png");
    // More than two seconds pass between the two pictures.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    Picture later = screenshotOf(window, "status-window-behind-options-2.png");
    bool uptimeChanged = false;
    // Compares every pixel in x 10 to 239 and y 96 to 109; one differing pixel is enough.
    for (int y = 96; y < 110 && !uptimeChanged; ++y)
        for (int x = 10; x < 240 && !uptimeChanged; ++x)
            uptimeChanged = before.rgb(x, y) != later.rgb(x, y);
    EXPECT_TRUE(uptimeChanged);

    // The check box has the focus first; then the password box, the two paths, OK.
    display.pressKeys(options, {"space", "Tab"});
    display.typeText(options, "abc");
    // Three Tabs go past the two path boxes to OK, and space presses it.
    display.pressKeys(options, {"Tab", "Tab", "Tab", "space"});
    // Polls for up to 5 s (100 × 50 ms) until the dialog has gone.
    for (int i = 0; i < 100 && !display.findWindows("^Options$").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(display.findWindows("^Options$").empty());

    platform::setRegistryFile(registryPath());
    platform::RegistryKey key;
    ASSERT_EQ(platform::openRegistryKey(platform::RegistryRoot::LocalMachine, SETTINGS_KEY_PATH, key),
              platform::RegistryStatus::Ok);
    // size is an in and out value: capacity going in, stored byte count coming out, so it is reset
    // before each query below.
    uint8_t value[260] = {};
    uint32_t size = sizeof value;
    uint32_t type = 0;
    ASSERT_EQ(platform::queryRegistryValue(key, USE_PASS_VALUE, value, size, &type),
              platform::RegistryStatus::Ok);
    EXPECT_EQ(type, platform::REGISTRY_TYPE_DWORD);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(value[0], 1);
    size = sizeof value;
    ASSERT_EQ(platform::queryRegistryValue(key, PASSWORD_VALUE, value, size, &type),
              platform::RegistryStatus::Ok);
    EXPECT_EQ(type, platform::REGISTRY_TYPE_SZ);
    // "abc" in UTF-16 with its terminator is 4 code units of 2 bytes, which is 8.
    ASSERT_EQ(size, 8u);
    // The comparison covers all four code units, the terminating zero included.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value), 4), std::u16string(u"abc\0", 4));
    size = sizeof value;
    ASSERT_EQ(platform::queryRegistryValue(key, DESKTOP_INIT_PATH_VALUE, value, size, &type),
              platform::RegistryStatus::Ok);
    // Two bytes means only the UTF-16 terminator is stored: the path box was left empty.
    EXPECT_EQ(size, 2u);

    // Edit everything again, then cancel: the store stays byte for byte as it was.
    std::string stored = readTextFile(registryPath());
    chooseMenuEntry(window, 30, 1);
    options = display.waitForWindow("^Options$");
    ASSERT_FALSE(options.empty());
    display.pressKeys(options, {"space", "Tab"});
    display.typeText(options, "defgh");
    display.pressKeys(options, {"Tab"});
    display.typeText(options, "Desktop");
    display.pressKeys(options, {"Escape"});
    for (int i = 0; i < 100 && !display.findWindows("^Options$").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(display.findWindows("^Options$").empty());
    // The extra pause gives any late write time to reach the file before it is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readTextFile(registryPath()), stored);

    EXPECT_EQ(server->stop(), 0);
}

TEST_F(StatusWindowDisplay, PortInUseShowsOneMessageBoxAndExitStillEnds) {
    // The zeroed address means any interface and port 0, so the kernel picks a free port; listen
    // keeps that port held while the server tries to use it.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);

    // The server is started directly, with --port set to the held port.
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display.displayName().c_str(), 1);
        // Only standard output is silenced; standard error stays as it was.
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        std::string program = binaryFolder() + "/kelvane-server";
        std::string port = std::to_string(ntohs(address.sin_port));
        ::execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--root", folder.path().c_str(),
                "--registry", registryPath().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);

    std::string box = display.waitForWindow("^Kelvane$");
    ASSERT_FALSE(box.empty());
    Picture boxShot = screenshotOf(box, "port-in-use.png");
    EXPECT_GT(boxShot.width, 0);
    // Return dismisses the message box; only after that is the status window expected.
    display.pressKeys(box, {"Return"});

    std::string window = display.waitForWindow(STATUS_WINDOW);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // 800 ms later there must still be no second message box.
    EXPECT_TRUE(display.findWindows("^Kelvane$").empty()); // shown once
    Picture shot = screenshotOf(window, "status-window-port-in-use.png");
    std::vector<uint32_t> colours = rowPictureColours(shot);
    // With the port taken no workers start, so none of the six samples is a state colour.
    EXPECT_EQ(std::count_if(colours.begin(), colours.end(), isStatePicture), 0); // no worker rows

    chooseMenuEntry(window, 30, 2); // Server > Exit
    int status = -1;
    // Up to 100 polls of 50 ms, about 5 s, for the server to exit after Server > Exit.
    for (int i = 0; i < 100; ++i) {
        int raw;
        if (::waitpid(child, &raw, WNOHANG) == child) {
            // An exit code, or 128 plus the signal number, so a SIGKILL gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the server is still running it is killed and reaped, and status stays -1 so the check
    // below fails.
    if (status == -1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(blocker);
    EXPECT_EQ(status, 0);
}

} // namespace
