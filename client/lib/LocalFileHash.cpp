// Local SHA-256 through nettle.
#include "client/lib/LocalFileHash.h"

#include "client/lib/FileStreams.h"

#include <memory>
#include <nettle/sha2.h>

namespace kelvane::client {

namespace {
// Each read asks for 1 << 20 bytes, which is 1,048,576. The buffer is allocated once on the heap
// below, so a buffer this large never sits on the stack.
constexpr size_t HASH_BUFFER_SIZE = 1 << 20;
} // namespace

std::optional<std::string> localFileSha256(const std::string& path, std::string& problem) {
    InputFile file;
    if (!file.open(path)) {
        problem = file.problem();
        return std::nullopt;
    }
    auto buffer = std::make_unique<char[]>(HASH_BUFFER_SIZE);
    sha256_ctx context;
    sha256_init(&context);
    for (;;) {
        int64_t count = file.read(buffer.get(), HASH_BUFFER_SIZE);
        // A negative count is a read failure and zero is the end of the file. A failure returns
        // nothing with problem set, so a hash of part of a file is never returned.
        if (count < 0) {
            problem = file.problem();
            return std::nullopt;
        }
        if (count == 0)
            break;
        sha256_update(&context, static_cast<size_t>(count), reinterpret_cast<const uint8_t*>(buffer.get()));
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    // Each digest byte becomes two lowercase digits, high half first. The byte 0x3A gives "3a", so
    // the 32-byte digest yields 64 characters.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

} // namespace kelvane::client
