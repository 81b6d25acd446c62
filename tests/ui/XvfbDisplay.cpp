// Starting and stopping Xvfb, and driving its windows with xdotool and ImageMagick.
#include "XvfbDisplay.h"

#include "tests/support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A number is free only if neither its lock file nor its socket exists under /tmp, so one whose
// files are still there is skipped.
bool displayNumberFree(int number) {
    struct stat info;
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    return ::stat(lock.c_str(), &info) != 0 && ::stat(socket.c_str(), &info) != 0;
}

} // namespace

// When every attempt fails, server stays -1 and running() returns false.
XvfbDisplay::XvfbDisplay(const std::string& disabledExtension) {
    // Several test programs may start displays at once: start at a number of our own.
    int first = 100 + static_cast<int>(::getpid() % 400);
    for (int attempt = 0; attempt < 50 && server <= 0; ++attempt) {
        int number = first + attempt;
        if (!displayNumberFree(number))
            continue;
        // Built by appending: GCC 12 at -O3 warns falsely about a literal plus a temporary string.
        std::string display = ":";
        display += std::to_string(number);
        pid_t child = ::fork();
        if (child == 0) {
            // The child's output is silenced before it becomes Xvfb.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            // A non-empty name is passed to Xvfb's -extension option; an empty one leaves the
            // extensions as they are.
            if (disabledExtension.empty())
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-noreset",
                         "-nolisten", "tcp", static_cast<char*>(nullptr));
            else
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-noreset",
                         "-nolisten", "tcp", "-extension", disabledExtension.c_str(),
                         static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // If fork fails the constructor gives up at once, with no display.
        if (child < 0)
            return;
        // Up to 100 polls 50 ms apart, and each xdpyinfo call may take up to 5 s of its own.
        for (int i = 0; i < 100; ++i) {
            int status;
            // Xvfb has already exited, for instance because another process took the number after
            // the check, so the next number is tried.
            if (::waitpid(child, &status, WNOHANG) == child)
                break; // that number was taken after all
            // xdpyinfo succeeds only once the server accepts connections on this display.
            if (runProgram({"/usr/bin/env", "xdpyinfo", "-display", display}, nullptr, nullptr, 5000) == 0) {
                server = child;
                name = display;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// SIGTERM first, then up to 100 × 20 ms = 2 s for the server to exit, then SIGKILL and waitpid so
// no zombie remains.
XvfbDisplay::~XvfbDisplay() {
    if (server <= 0)
        return;
    ::kill(server, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(server, nullptr, WNOHANG) == server)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
}

std::string XvfbDisplay::run(const std::vector<std::string>& arguments, int timeoutMilliseconds) const {
    // DISPLAY is set through env for the child process only, and env finds the tool on PATH.
    std::vector<std::string> command{"/usr/bin/env", "DISPLAY=" + name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    // A non-zero exit or a timeout gives empty text, the same as a tool that printed nothing.
    if (runProgram(command, &output, nullptr, timeoutMilliseconds) != 0)
        return {};
    return output;
}

std::vector<std::string> XvfbDisplay::findWindows(const std::string& namePattern) const {
    std::vector<std::string> windows;
    // Only mapped windows are found, one id per line of output.
    std::istringstream lines(run({"xdotool", "search", "--onlyvisible", "--name", namePattern}));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            windows.push_back(line);
    return windows;
}

std::string XvfbDisplay::waitForWindow(const std::string& namePattern, int timeoutMilliseconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> windows = findWindows(namePattern);
        // Two or more matches count the same as none, and the wait continues.
        if (windows.size() == 1)
            return windows[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

bool XvfbDisplay::windowSize(const std::string& window, int& width, int& height) const {
    // The --shell output has lines such as WIDTH=306 and HEIGHT=420; stoi reads the digits after
    // each key (6 and 7 characters long) and stops at the newline.
    std::string geometry = run({"xdotool", "getwindowgeometry", "--shell", window});
    size_t w = geometry.find("WIDTH="), h = geometry.find("HEIGHT=");
    if (w == std::string::npos || h == std::string::npos)
        return false;
    width = std::stoi(geometry.substr(w + 6));
    height = std::stoi(geometry.substr(h + 7));
    return true;
}

void XvfbDisplay::click(const std::string& window, int x, int y) const {
    // The coordinates are relative to the window; then button 1 is clicked.
    run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void XvfbDisplay::pressKeys(const std::string& window, const std::vector<std::string>& keys) const {
    // --sync waits until the focus has really moved, so no key goes to another window.
    run({"xdotool", "windowfocus", "--sync", window});
    std::vector<std::string> command{"xdotool", "key", "--delay", "50"};
    command.insert(command.end(), keys.begin(), keys.end());
    run(command);
}

void XvfbDisplay::typeText(const std::string& window, const std::string& text) const {
    run({"xdotool", "windowfocus", "--sync", window});
    run({"xdotool", "type", "--delay", "50", text});
}

bool XvfbDisplay::screenshot(const std::string& window, const std::string& pngPath) const {
    // ImageMagick's import saves the window's contents, with a 20 s limit.
    std::vector<std::string> command{"/usr/bin/env", "DISPLAY=" + name, "/usr/bin/import", "-window", window,
                                     pngPath};
    return runProgram(command, nullptr, nullptr, 20000) == 0;
}

Picture Picture::load(const std::string& pngPath) {
    Picture picture;
    std::string ppm;
    // Converts to binary PPM with 8 bits per channel, written to standard output.
    if (runProgram({"/usr/bin/convert", pngPath, "-depth", "8", "ppm:-"}, &ppm, nullptr, 20000) != 0)
        return picture;
    std::istringstream stream(ppm);
    std::string magic;
    int maximum = 0;
    // The P6 header holds the magic, width, height and maximum value; get() then skips the one
    // whitespace byte before the pixel data.
    stream >> magic >> picture.width >> picture.height >> maximum;
    stream.get();
    // Any other format, depth or size gives an empty Picture.
    if (magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0)
        return Picture{};
    // Three bytes per pixel, so 300 × 200 needs 180,000 bytes; resize zero-fills them, and a short
    // read leaves the rest black.
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    stream.read(reinterpret_cast<char*>(picture.pixels.data()),
                static_cast<std::streamsize>(picture.pixels.size()));
    return picture;
}

uint32_t Picture::rgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    // For example x 2, y 1 in a picture 10 wide gives (10 + 2) × 3 = 36.
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    // Packs the R, G and B bytes into 0xRRGGBB.
    return (uint32_t{pixels[at]} << 16) | (uint32_t{pixels[at + 1]} << 8) | pixels[at + 2];
}
