// QR codes through libqrencode.
#include "platform/QrCode.h"

#include <cstddef>
#include <qrencode.h>

namespace platform {

bool encodeQrCode(const char* text, QrMatrix& matrix) {
    matrix = QrMatrix{};
    QRcode* code = QRcode_encodeString(text, 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr)
        return false;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
    // The library's lowest bit of each byte tells a dark module; the others say what it is part of.
    for (size_t index = 0; index < matrix.dark.size(); ++index)
        matrix.dark[index] = code->data[index] & 1;
    QRcode_free(code);
    return true;
}

} // namespace platform
