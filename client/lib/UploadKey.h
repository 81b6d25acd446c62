// The upload key by which a client names one local file's content to Upload State and Upload From.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::client {

// At most 28 characters of the file's name (other characters than A-Z a-z 0-9 - become '_'), its
// size and its modification time in hex: an edited or another file never goes on from the bytes
// of an earlier content. At most 64 characters of A-Z a-z 0-9 - _.
std::string uploadKeyOf(std::string_view fileName, uint64_t size, uint64_t modifiedNanoseconds);

} // namespace kelvane::client
