// One long-lived zlib stream, flushed after each piece.
#include "platform/DeflateStream.h"

#include <new>
#include <zlib.h>

namespace platform {

namespace {
// A fast level: screen content repeats a lot, and the time per update matters more than bytes.
constexpr int COMPRESSION_LEVEL = 1;
} // namespace

struct DeflateStream::State {
    z_stream stream{};
    bool usable = false;
};

DeflateStream::DeflateStream() : state(new (std::nothrow) State) {
    if (state)
        state->usable = deflateInit(&state->stream, COMPRESSION_LEVEL) == Z_OK;
}

DeflateStream::~DeflateStream() {
    if (state && state->usable)
        deflateEnd(&state->stream);
}

bool DeflateStream::ready() const {
    return state && state->usable;
}

bool DeflateStream::compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (!ready())
        return false;
    z_stream& stream = state->stream;
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    // The bound plus room for the flush marker: one call does the whole piece.
    const size_t start = out.size();
    const size_t room = deflateBound(&stream, static_cast<uLong>(size)) + 16;
    out.resize(start + room);
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(room);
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
