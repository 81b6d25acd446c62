// File Hash (3104): the SHA-256 of a file under the root, so that a client can check a transfer.
#pragma once

#include <cstdint>

// Request body: one CR LF line, the file's path (as for Download File). Reply: a header with
// Command-ID 3104 and either the word 0 followed by the 64 lowercase hex digits of the file's
// SHA-256, or the word 1 alone when the file cannot be read (missing, a folder, not a regular
// file, a bad path, a read that failed).
inline constexpr uint32_t HASH_OK = 0;
inline constexpr uint32_t HASH_FAILED = 1;
