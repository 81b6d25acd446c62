// SHA-1 digests and base64 text through nettle.
#include "platform/Digest.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

namespace platform {

// Hashes the whole view in one pass (init, update, digest); the result is exactly as many bytes as
// Sha1Digest holds, and an empty view still yields a digest.
Sha1Digest sha1(std::string_view data) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    Sha1Digest digest{};
    sha1_digest(&context, digest.size(), digest.data());
    return digest;
}

// Encodes with padding and no line breaks, so the text length is four characters per started group
// of three bytes: a 20-byte digest gives 28 characters.
std::string base64(const uint8_t* data, size_t size) {
    std::string text(BASE64_ENCODE_RAW_LENGTH(size), '\0');
    base64_encode_raw(reinterpret_cast<char*>(text.data()), size, data);
    return text;
}

} // namespace platform
