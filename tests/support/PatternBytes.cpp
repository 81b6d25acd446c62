// A linear congruential generator's high bytes: cheap, and never a run of one value.
#include "tests/support/PatternBytes.h"

#include <cstdint>

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}
