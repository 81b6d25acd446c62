// The page address as a QR code: the module square and its drawing with block characters.
#include "server/ui/TerminalQrCode.h"

#include "platform/QrCode.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The three finder patterns: a dark 7x7 ring around a light ring around a dark 3x3 square.
bool hasFinderAt(const platform::QrMatrix& matrix, int top, int left) {
    for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 7; ++column) {
            bool ring = row == 0 || row == 6 || column == 0 || column == 6;
            bool centre = row >= 2 && row <= 4 && column >= 2 && column <= 4;
            if (matrix.isDark(top + row, left + column) != (ring || centre))
                return false;
        }
    }
    return true;
}

std::vector<std::string> printedLines(const char* text) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    printQrCode(out, text);
    std::fclose(out);
    std::string printed(buffer, size);
    std::free(buffer);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(printed.substr(start, end - start));
    return lines;
}

// Characters of a line of block characters (each is three bytes of UTF-8) or spaces.
size_t columnsOf(const std::string& line) {
    size_t columns = 0;
    for (size_t at = 0; at < line.size(); at += line[at] == ' ' ? 1 : 3)
        ++columns;
    return columns;
}

TEST(TerminalQrCode, EncodesAnAddressWithItsFinderPatterns) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {{"http://192.168.1.20/"}, {"http://192.168.100.200:65535/"}};
    for (const Case& test : cases) {
        platform::QrMatrix matrix;
        ASSERT_TRUE(platform::encodeQrCode(test.text, matrix)) << test.text;
        // Versions 1 to 40 are 21 to 177 modules wide, in steps of 4; an address needs a small one.
        EXPECT_GE(matrix.size, 21) << test.text;
        EXPECT_LE(matrix.size, 37) << test.text;
        EXPECT_EQ((matrix.size - 21) % 4, 0) << test.text;
        EXPECT_TRUE(hasFinderAt(matrix, 0, 0));
        EXPECT_TRUE(hasFinderAt(matrix, 0, matrix.size - 7));
        EXPECT_TRUE(hasFinderAt(matrix, matrix.size - 7, 0));
        EXPECT_FALSE(hasFinderAt(matrix, matrix.size - 7, matrix.size - 7));

        std::vector<std::string> lines = printedLines(test.text);
        const size_t side = static_cast<size_t>(matrix.size) + 4;
        ASSERT_EQ(lines.size(), (side + 1) / 2) << test.text;
        for (const std::string& line : lines)
            EXPECT_EQ(columnsOf(line), side) << line;
        EXPECT_EQ(lines.front().substr(0, 6), "\u2588\u2588") << "the quiet border is light";
    }
}

TEST(TerminalQrCode, TooLongATextPrintsNothing) {
    std::string text(8000, 'x');
    platform::QrMatrix matrix;
    EXPECT_FALSE(platform::encodeQrCode(text.c_str(), matrix));
    EXPECT_EQ(matrix.size, 0);
    EXPECT_TRUE(printedLines(text.c_str()).empty());
}

} // namespace
