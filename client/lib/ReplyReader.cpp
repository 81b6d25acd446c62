// Reading a reply's header and body from the connection.
#include "client/lib/ReplyReader.h"

namespace kelvane::client {

ReplyReader::ReplyReader(ClientSocket& connection)
    : socket(connection), buffer(std::make_unique<char[]>(BUFFER_SIZE)) {}

ClientError ReplyReader::read(const BodyConsumer& onBody) {
    ClientError error = readHeader(onBody);
    return error == ClientError::None ? readBody(onBody) : error;
}

ClientError ReplyReader::readHeader(const BodyConsumer& onBody) {
    while (parser.state() == ReplyHeaderParser::State::Incomplete) {
        size_t count = 0;
        ClientSocket::Status status = receive(count);
        if (status == ClientSocket::Status::Closed) {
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
            if (parser.header().status != 200)
                return fail(ClientError::MalformedReply,
                            "the server answered with status " + std::to_string(parser.header().status));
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

ClientSocket::Status ReplyReader::receive(size_t& count) {
    ClientSocket::Status status = socket.receiveSome(buffer.get(), BUFFER_SIZE, count);
    if (status == ClientSocket::Status::Done)
        receivedCount += count;
    return status;
}

ClientError ReplyReader::deliver(const BodyConsumer& onBody, const char* data, size_t size) {
    bodyCount += size;
    if (!onBody(data, size))
        return fail(ClientError::LocalFailure, "the received data could not be stored");
    return ClientError::None;
}

ClientError ReplyReader::fail(ClientError error, std::string why) {
    reason = std::move(why);
    return error;
}

ClientError ReplyReader::receiveFailure(ClientSocket::Status status) {
    return fail(status == ClientSocket::Status::TimedOut ? ClientError::TimedOut : ClientError::ReceiveFailed,
                socket.lastProblem());
}

} // namespace kelvane::client
