// Upload State (3102) and Upload From (3103): uploads that go on after an interruption.
#pragma once

#include <cstdint>
#include <string_view>

// Upload State: the body is three CR LF lines: the target's path line (as for Upload File), the
// file's total size in decimal and the upload key (1 to UPLOAD_KEY_MAX_LENGTH characters of
// A-Z a-z 0-9 - _, chosen by the client for this file and this content). Reply: a header with
// Command-ID 3102 and three words, least significant byte first: the result (UPLOAD_OK, or
// UPLOAD_FAILED for a bad line, a path that names no replaceable file, a missing folder), then the
// bytes already held, high and low word (0 when there is no partial file).
//
// Upload From: four lines (path, total size, key, offset in decimal) followed by the file's bytes
// from offset to the total size; the body must be exactly that long, or the answer is
// UPLOAD_FAILED with nothing written. An offset other than the bytes held answers
// UPLOAD_WRONG_OFFSET with nothing written, except offset 0, which always starts the partial file
// anew. The bytes are added to the partial file; once it holds the total size it is synced and
// takes the target's place (with the target's permissions) and the answer is UPLOAD_OK. A body
// that stops early keeps its bytes on disk and answers UPLOAD_INTERRUPTED when an answer can still
// be sent; a write that fails answers UPLOAD_FAILED. While one upload adds to a partial file,
// another of the same target and key answers UPLOAD_WRONG_OFFSET at once (it asks again later).
// Reply: three words as for Upload State, the bytes held counted after the request (0 once the
// file is in place).
//
// The partial file is PARTIAL_FILE_PREFIX and 32 hex digits in the target's folder: the first 16
// bytes of the SHA-256 of "name NUL size NUL key" (the target's last name as the path line gives
// it, the size in decimal). Names that begin with '.' are never listed nor searched. Partial files
// and abandoned replacement files that nothing has written for STALE_UPLOAD_SECONDS are removed
// from a folder whenever an Upload State, or an Upload From at offset 0, names a file in it.
inline constexpr uint32_t UPLOAD_OK = 0;
inline constexpr uint32_t UPLOAD_FAILED = 1;
inline constexpr uint32_t UPLOAD_WRONG_OFFSET = 2;
inline constexpr uint32_t UPLOAD_INTERRUPTED = 3;

inline constexpr int32_t UPLOAD_KEY_MAX_LENGTH = 64;
inline constexpr std::string_view PARTIAL_FILE_PREFIX = ".kelvane-partial-";
inline constexpr std::string_view REPLACEMENT_FILE_PREFIX = ".kelvane-upload-";
inline constexpr int64_t STALE_UPLOAD_SECONDS = 24 * 60 * 60;
