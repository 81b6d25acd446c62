// SHA-1 digests and base64 text, as the WebSocket opening handshake needs them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(std::string_view data);

// Standard base64 with '=' padding.
std::string base64(const uint8_t* data, size_t size);

} // namespace platform
