// Reads one reply from a connection: its header, then its body handed on piece by piece.
#pragma once

#include "client/lib/ClientError.h"
#include "client/lib/ClientSocket.h"
#include "client/lib/ReplyHeader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvane::client {

class ReplyReader {
  public:
    // Takes each piece of the body in order; returns false to stop reading.
    using BodyConsumer = std::function<bool(const char* data, size_t size)>;

    // The body moves through one buffer of this size, whatever its length.
    static constexpr size_t BUFFER_SIZE = 64 * 1024;

    explicit ReplyReader(ClientSocket& connection);

    // Reads until the server closes the connection. Returns None when a header with status 200
    // arrived and onBody took every piece of the body; otherwise the first thing that went wrong,
    // described by problem(). Reading stops at that point.
    ClientError read(const BodyConsumer& onBody);

    const std::string& problem() const { return reason; }
    // The header as far as it arrived.
    ReplyHeader takeHeader() { return parser.takeHeader(); }
    uint64_t bodyBytes() const { return bodyCount; }

  private:
    // Feeds received bytes to the header parser until the header is complete; the bytes after it
    // are the start of the body.
    ClientError readHeader(const BodyConsumer& onBody);
    ClientError readBody(const BodyConsumer& onBody);
    // Receives the next piece into the buffer; Done with its size in count.
    ClientSocket::Status receive(size_t& count);
    ClientError deliver(const BodyConsumer& onBody, const char* data, size_t size);
    ClientError fail(ClientError error, std::string why);
    ClientError receiveFailure(ClientSocket::Status status);
    // A 403 reply: its one line of text (begun in text) becomes the problem.
    ClientError refused(std::string text);
    static constexpr size_t REFUSAL_TEXT_LIMIT = 512;

    ClientSocket& socket;
    ReplyHeaderParser parser;
    std::unique_ptr<char[]> buffer;
    uint64_t receivedCount = 0;
    uint64_t bodyCount = 0;
    std::string reason;
};

} // namespace kelvane::client
