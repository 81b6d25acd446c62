// One long-lived zlib stream, flushed after each piece.
#include "platform/DeflateStream.h"

#include <new>
#include <zlib.h>

namespace platform {

namespace {
// A fast level: screen content repeats a lot, and the time per update matters more than bytes.
constexpr int FAST_LEVEL = 1;
// zlib's default: a long search for repeats, for small pieces.
constexpr int THOROUGH_LEVEL = 6;
} // namespace

struct DeflateStream::State {
    z_stream stream{};
    int level = FAST_LEVEL;
    bool usable = false;
};

DeflateStream::DeflateStream() : state(new (std::nothrow) State) {
    if (state)
        state->usable = deflateInit(&state->stream, FAST_LEVEL) == Z_OK;
}

DeflateStream::~DeflateStream() {
    if (state && state->usable)
        deflateEnd(&state->stream);
}

bool DeflateStream::ready() const {
    return state && state->usable;
}

bool DeflateStream::compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, Effort effort) {
    if (!ready())
        return false;
    z_stream& stream = state->stream;
    // The bound plus room for the flush marker: one call does the whole piece.
    const size_t start = out.size();
    const size_t room = deflateBound(&stream, static_cast<uLong>(size)) + 16;
    out.resize(start + room);
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(room);
    // The level changes between pieces, before the piece is given: every piece before ended on a
    // flush, so nothing is left to compress the old way (zlib then changes it at once; were
    // anything left, it would keep the old level, which costs only bytes).
    const int level = effort == Effort::Thorough ? THOROUGH_LEVEL : FAST_LEVEL;
    stream.avail_in = 0;
    if (level != state->level && deflateParams(&stream, level, Z_DEFAULT_STRATEGY) == Z_OK)
        state->level = level;
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    const int result = deflate(&stream, Z_SYNC_FLUSH);
    if ((result != Z_OK && result != Z_BUF_ERROR) || stream.avail_in != 0 || stream.avail_out == 0) {
        deflateEnd(&stream);
        state->usable = false;
        out.resize(start);
        return false;
    }
    out.resize(start + room - stream.avail_out);
    return true;
}

} // namespace platform
