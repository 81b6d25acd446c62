// A QR code drawn with block characters, for the start-up output in a terminal.
#pragma once

#include <cstdio>

// Prints text's QR code, two module rows per line, light modules in the text colour (terminals
// mostly show light text on a dark ground; phone cameras read the code either way round), with
// a quiet border. Prints nothing when the text cannot be encoded.
void printQrCode(std::FILE* out, const char* text);
