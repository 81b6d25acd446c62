// Drawing a QR code in a terminal.
#include "server/ui/TerminalQrCode.h"

#include "platform/QrCode.h"

#include <string>

namespace {

// Modules of light border around the code.
constexpr int QUIET_MODULES = 2;

} // namespace

void printQrCode(std::FILE* out, const char* text) {
    platform::QrMatrix matrix;
    if (!platform::encodeQrCode(text, matrix))
        return;
    // The border sits on both sides. For example, a 21-module code gives a side of 21 + 2*2 = 25.
    const int side = matrix.size + 2 * QUIET_MODULES;
    auto light = [&](int row, int column) {
        // Positions outside the matrix belong to the quiet border and count as light.
        int r = row - QUIET_MODULES;
        int c = column - QUIET_MODULES;
        if (r < 0 || c < 0 || r >= matrix.size || c >= matrix.size)
            return true;
        return !matrix.isDark(r, c);
    };
    std::string line;
    // Each output line covers two module rows. Light top and bottom gives a full block, only the
    // top an upper half block, only the bottom a lower half block, and neither a space.
    for (int row = 0; row < side; row += 2) {
        line.clear();
        for (int column = 0; column < side; ++column) {
            bool top = light(row, column);
            // With an odd side, such as 25, row 24 is alone on the last line. Its missing lower
            // half is treated as dark, so it draws blank.
            bool bottom = row + 1 < side ? light(row + 1, column) : false;
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}
