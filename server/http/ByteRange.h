// The Range request header of a GET: one byte range, or why the whole file is sent instead.
#pragma once

#include <cstdint>
#include <string_view>

struct ByteRangeRequest {
    enum class Kind {
        // No Range header, a unit other than bytes, several ranges or a malformed value: the whole
        // file is sent with 200, as HTTP allows a server to do.
        Whole,
        // One range that overlaps the file: first and last are inclusive byte positions within it.
        Part,
        // A well-formed range that lies wholly beyond the file (or any range of an empty file):
        // 416 with "Content-Range: bytes */size".
        Unsatisfiable,
    };
    Kind kind = Kind::Whole;
    int64_t first = 0;
    int64_t last = 0;
};

// Reads a Range value ("bytes=a-b", "bytes=a-", "bytes=-n"; white space around the range allowed)
// against a file of size bytes. A last position beyond the file is cut to the file's end; a suffix
// longer than the file takes all of it. Numbers that do not fit 63 bits count as malformed.
ByteRangeRequest parseByteRange(std::string_view value, int64_t size);
