// QR codes of short texts, such as the page address printed at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A square of modules, row after row; 1 is a dark module.
struct QrMatrix {
    int size = 0;
    std::vector<uint8_t> dark;

    bool isDark(int row, int column) const { return dark[static_cast<size_t>(row * size + column)] != 0; }
};

// Encodes text as bytes at error correction level M. False when it cannot (the text is too long
// for a QR code, or memory ran out); matrix is then left empty.
bool encodeQrCode(const char* text, QrMatrix& matrix);

} // namespace platform
