// screen_painter: draws on the X display named by DISPLAY on command, one command a line on standard
// input, and prints the wall-clock time (milliseconds since 1970, with fractions) right after the
// X server has drawn it, so that a viewer's arrival times can be set against it.
//
//     fill X Y WIDTH HEIGHT RRGGBB      a rectangle of the root window
//     quit
//
// Each command's answer is one line: the time, or "error" for a line it cannot read.
#include "tests/remote/XClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double wallClockMilliseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

bool runCommand(XClient& client, const char* line) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned colour = 0;
    if (std::sscanf(line, "fill %d %d %d %d %x", &x, &y, &width, &height, &colour) != 5 || width <= 0 ||
        height <= 0)
        return false;
    client.fill(x, y, width, height,
                client.pixelOf(static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                               static_cast<uint8_t>(colour)));
    return true;
}

} // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    XClient client;
    if (display == nullptr || !client.open(display)) {
        std::fprintf(stderr, "screen_painter: cannot open the X display \"%s\"\n", display ? display : "");
        return 1;
    }
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "quit", 4) == 0)
            break;
        if (runCommand(client, line))
            std::printf("%.3f\n", wallClockMilliseconds());
        else
            std::printf("error\n");
        std::fflush(stdout);
    }
    return 0;
}
