// The full file name of the running program and the folder that holds it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes the program's full file name (UTF-16, NUL-terminated) into path. Returns its length, or
// -1 when it cannot be found or does not fit in capacity units.
long programFileName(char16_t* path, size_t capacity);

// The folder that holds the program (narrow text) with its trailing '/'; the empty text when it
// cannot be found.
std::string programFolder();

} // namespace platform
