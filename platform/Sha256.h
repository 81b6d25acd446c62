// SHA-256 digests computed piece by piece, for hashing files of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

// Feed it the bytes in order with update, then take the digest once. Cannot fail.
class Sha256 {
  public:
    Sha256();
    void update(const void* data, size_t size);
    Sha256Digest digest();

  private:
    // The hashing library's state, kept opaque so that its header stays in the platform layer.
    alignas(8) unsigned char state[128];
};

// The digest as 64 lowercase hex digits.
std::string toHex(const Sha256Digest& digest);

} // namespace platform
