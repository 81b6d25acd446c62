// SHA-256 through nettle.
#include "platform/Sha256.h"

#include <nettle/sha2.h>
#include <new>

namespace platform {

// The Sha256 object keeps nettle's context in its own byte buffer, so these asserts stop the build
// if nettle's context ever outgrows that buffer or needs stricter alignment.
static_assert(sizeof(sha256_ctx) <= 128, "the kept state must hold nettle's context");
static_assert(alignof(sha256_ctx) <= 8, "the kept state must be aligned for nettle's context");

namespace {

// std::launder is needed because the context was created in the buffer by placement new, and a
// plain reinterpret_cast of the bytes would not point at that object.
sha256_ctx* context(unsigned char* state) {
    return std::launder(reinterpret_cast<sha256_ctx*>(state));
}

} // namespace

Sha256::Sha256() {
    sha256_init(new (state) sha256_ctx);
}

void Sha256::update(const void* data, size_t size) {
    sha256_update(context(state), size, static_cast<const uint8_t*>(data));
}

Sha256Digest Sha256::digest() {
    Sha256Digest result{};
    // nettle's sha256_digest also resets the context, so the object can hash new input afterwards.
    sha256_digest(context(state), result.size(), result.data());
    return result;
}

std::string toHex(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    // The high nibble comes first, so byte 0x3A becomes "3a".
    for (uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace platform
