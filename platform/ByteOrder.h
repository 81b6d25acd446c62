// Little-endian 16- and 32-bit words in byte buffers, whatever the host's own order.
#pragma once

#include <cstdint>

namespace platform {

// Reads at[0] as the low byte and at[1] as the high byte: the bytes 0x34, 0x12 give 0x1234.
inline uint16_t loadLittleEndian16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t loadLittleEndian32(const uint8_t* at) {
    // Each byte is widened to uint32_t before shifting, because a byte of 0x80 or more shifted
    // left by 24 as a plain int would overflow.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Writes the low byte first; each cast keeps only the lowest 8 bits of the shifted value.
inline void storeLittleEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void storeLittleEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace platform
