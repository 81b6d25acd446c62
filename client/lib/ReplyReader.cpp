// Reading a reply's header and body from the connection.
#include "client/lib/ReplyReader.h"

#include <algorithm>

namespace kelvane::client {

// One heap buffer of BUFFER_SIZE bytes is allocated here and reused for every header and body
// piece.
ReplyReader::ReplyReader(ClientSocket& connection)
    : socket(connection), buffer(std::make_unique<char[]>(BUFFER_SIZE)) {}

ClientError ReplyReader::read(const BodyConsumer& onBody) {
    ClientError error = readHeader(onBody);
    // The body is read only when the header arrived with status 200 and its trailing bytes were
    // delivered.
    return error == ClientError::None ? readBody(onBody) : error;
}

ClientError ReplyReader::readHeader(const BodyConsumer& onBody) {
    while (parser.state() == ReplyHeaderParser::State::Incomplete) {
        size_t count = 0;
        ClientSocket::Status status = receive(count);
        if (status == ClientSocket::Status::Closed) {
            // receivedCount separates a close before any byte (NoReply) from a close partway
            // through the header (ShortReply).
            if (receivedCount == 0)
                return fail(ClientError::NoReply, "the server closed the connection without replying");
            return fail(ClientError::ShortReply, "the reply ended inside its header");
        }
        if (status != ClientSocket::Status::Done)
            return receiveFailure(status);
        size_t used = parser.feed(buffer.get(), count);
        if (parser.state() == ReplyHeaderParser::State::Malformed)
            return fail(ClientError::MalformedReply, parser.problem());
        if (parser.state() == ReplyHeaderParser::State::Complete) {
            // Bytes of the same chunk past a 403 header start the refusal text. Any other status
            // but 200 is a MalformedReply.
            if (parser.header().status == 403)
                return refused(used < count ? std::string(buffer.get() + used, count - used) : std::string());
            if (parser.header().status != 200)
                return fail(ClientError::MalformedReply,
                            "the server answered with status " + std::to_string(parser.header().status));
            // Bytes past the header in the last chunk are the first body piece. They are delivered
            // here, and the loop then ends because the state is Complete.
            if (used < count)
                return deliver(onBody, buffer.get() + used, count - used);
        }
    }
    return ClientError::None;
}

ClientError ReplyReader::readBody(const BodyConsumer& onBody) {
    for (;;) {
        size_t count = 0;
        ClientSocket::Status status = receive(count);
        // The close of the connection is the normal end of the body; no length is checked here.
        // Pieces of zero bytes are not delivered.
        if (status == ClientSocket::Status::Closed)
            return ClientError::None;
        if (status != ClientSocket::Status::Done)
            return receiveFailure(status);
        if (count > 0) {
            ClientError error = deliver(onBody, buffer.get(), count);
            if (error != ClientError::None)
                return error;
        }
    }
}

ClientError ReplyReader::refused(std::string text) {
    // The reason is one line of text; a little more is read so that its end arrives, no more.
    while (text.find('\n') == std::string::npos && text.size() < REFUSAL_TEXT_LIMIT) {
        size_t count = 0;
        if (receive(count) != ClientSocket::Status::Done || count == 0)
            break;
        text.append(buffer.get(), count);
    }
    // When there is no newline, find gives npos and min picks 512. "no rights\r\nmore" becomes "no
    // rights", and empty text falls back to a general message.
    text = text.substr(0, std::min(text.find('\n'), REFUSAL_TEXT_LIMIT));
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return fail(ClientError::Refused, text.empty() ? "the server refused the command" : text);
}

ClientSocket::Status ReplyReader::receive(size_t& count) {
    ClientSocket::Status status = socket.receiveSome(buffer.get(), BUFFER_SIZE, count);
    // Only successful pieces are counted, so receivedCount counts bytes that actually arrived.
    if (status == ClientSocket::Status::Done)
        receivedCount += count;
    return status;
}

ClientError ReplyReader::deliver(const BodyConsumer& onBody, const char* data, size_t size) {
    // The piece is counted even when onBody refuses it.
    bodyCount += size;
    if (!onBody(data, size))
        return fail(ClientError::LocalFailure, "the received data could not be stored");
    return ClientError::None;
}

ClientError ReplyReader::fail(ClientError error, std::string why) {
    // The reason is stored for problem(), and the error is passed through so that callers end in
    // one return.
    reason = std::move(why);
    return error;
}

ClientError ReplyReader::receiveFailure(ClientSocket::Status status) {
    // A timeout maps to TimedOut. Any other status that is neither Done nor Closed maps to
    // ReceiveFailed, with the socket's own description.
    return fail(status == ClientSocket::Status::TimedOut ? ClientError::TimedOut : ClientError::ReceiveFailed,
                socket.lastProblem());
}

} // namespace kelvane::client
