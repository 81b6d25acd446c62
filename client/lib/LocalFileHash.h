// The SHA-256 of a local file, to compare with the server's File Hash.
#pragma once

#include <optional>
#include <string>

namespace kelvane::client {

// The 64 lowercase hex digits of the file's SHA-256, read in large pieces; nothing with problem set
// when the file cannot be opened or read to its end.
std::optional<std::string> localFileSha256(const std::string& path, std::string& problem);

} // namespace kelvane::client
