// Socket primitives of a Connection: bounded waits, line reading, exact transfers, closing.
#include "server/net/Connection.h"

#include "platform/SocketToFile.h"
#include "platform/TickCount.h"
#include "server/http/DecimalFormat.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
// The discarding phase of a cut line peeks at most this many bytes at a time.
constexpr size_t DISCARD_CHUNK = 4096;
} // namespace

Connection::Connection(RequestHandler* handler, int32_t index, uint32_t ioTimeoutMillisecondsValue)
    : headers(this), requestHandler(handler), slotIndex(index),
      ioTimeoutMilliseconds(ioTimeoutMillisecondsValue) {}

Connection::~Connection() {
    closeSocket();
}

bool Connection::waitFor(platform::WaitFor what, int timeoutMilliseconds) {
    platform::Result<platform::Readiness> ready =
        platform::waitSocket(currentSocket(), what, timeoutMilliseconds);
    return ready && ready.value() == platform::Readiness::Ready;
}

bool Connection::waitReadable() {
    if (!prepareToRead())
        return false;
    uint32_t timeout = ioTimeoutMilliseconds;
    if (readingHead) {
        // The head's time-out counts from its first wait, not from each byte.
        uint32_t elapsed = platform::tickCount() - headStartTick;
        if (elapsed >= ioTimeoutMilliseconds)
            return false;
        timeout = ioTimeoutMilliseconds - elapsed;
    }
    return waitFor(platform::WaitFor::Readable, static_cast<int>(timeout));
}

bool Connection::waitWritable() {
    return waitFor(platform::WaitFor::Writable, static_cast<int>(ioTimeoutMilliseconds));
}

int32_t Connection::readLine(char* buffer, int32_t size) {
    int32_t length = lineFromLookahead(buffer, size);
    if (length >= 0)
        return length;
    if (!prepareToRead())
        return -1;
    return readLineFromSocket(buffer, size);
}

int32_t Connection::lineFromLookahead(char* buffer, int32_t size) {
    if (inputBroken)
        return -1;
    // A request's lines usually arrive together: one peek sees them all, each line is cut from
    // that copy, and the bytes used are taken from the socket in one receive later. The socket
    // gives up nothing after the last line used.
    if (lookaheadUsed == lookaheadLength) {
        if (!prepareToRead())
            return -1;
        platform::Result<size_t> peeked = platform::peekSome(currentSocket(), lookahead, sizeof lookahead);
        if (!peeked || peeked.value() == 0)
            return -1;
        lookaheadLength = static_cast<int32_t>(peeked.value());
    }
    const char* start = lookahead + lookaheadUsed;
    int32_t available = lookaheadLength - lookaheadUsed;
    if (readingHead && bytesReceived + available > REQUEST_HEAD_LIMIT)
        available =
            static_cast<int32_t>(REQUEST_HEAD_LIMIT - bytesReceived); // the rest is past the head's end
    int32_t limit = available < size ? available : size;
    for (int32_t i = 1; i < limit; ++i) {
        if (start[i] == LF && start[i - 1] == CR) {
            std::memcpy(buffer, start, static_cast<size_t>(i - 1));
            buffer[i - 1] = '\0';
            lookaheadUsed += i + 1;
            bytesReceived += i + 1;
            return i - 1;
        }
    }
    return -1;
}

bool Connection::prepareToRead() {
    if (gatheredLength > 0 && flushReply() != 1)
        return false;
    if (inputBroken)
        return false;
    int32_t used = lookaheadUsed;
    lookaheadLength = 0;
    lookaheadUsed = 0;
    if (used == 0)
        return true;
    // These bytes were seen by a peek, so they are in the socket already: one receive takes them.
    if (platform::receiveSome(currentSocket(), lookahead, static_cast<size_t>(used)).valueOr(0) !=
        static_cast<size_t>(used))
        inputBroken = true;
    return !inputBroken;
}

int32_t Connection::readLineFromSocket(char* buffer, int32_t size) {
    // Each wait is bounded as if every byte were received alone.
    int32_t stored = 0;
    char previous = '\0';
    bool ended = false;
    while (stored < size) {
        long received =
            receiveTowardLineEnd(buffer + stored, static_cast<size_t>(size - stored), previous, ended);
        if (received < 0)
            return -1;
        stored += static_cast<int32_t>(received);
        if (ended) {
            buffer[stored - 2] = '\0';
            return stored - 2;
        }
    }

    // The line did not fit: keep its first size - 1 bytes and discard the rest up to its CR LF.
    buffer[size - 1] = '\0';
    char scratch[DISCARD_CHUNK];
    for (;;) {
        if (receiveTowardLineEnd(scratch, sizeof scratch, previous, ended) < 0)
            return -1;
        if (ended)
            return size;
    }
}

long Connection::receiveTowardLineEnd(char* into, size_t room, char& previous, bool& ended) {
    platform::SocketHandle client = currentSocket();
    if (readingHead) {
        // Nothing past the head's largest size is taken: a line that does not end by then fails.
        if (bytesReceived >= REQUEST_HEAD_LIMIT)
            return -1;
        if (static_cast<int64_t>(room) > REQUEST_HEAD_LIMIT - bytesReceived)
            room = static_cast<size_t>(REQUEST_HEAD_LIMIT - bytesReceived);
    }
    // Peek at what has arrived, then take exactly up to the line's CR LF, so that nothing after
    // the line leaves the socket. The socket is tried first and waited on (at most the time-out)
    // only when it has nothing to give, which saves a system call per step on a busy connection.
    for (;;) {
        platform::Result<size_t> peekedBytes = platform::peekSome(client, into, room);
        if (peekedBytes.wouldBlock()) {
            if (!waitReadable())
                return -1;
            continue;
        }
        if (!peekedBytes || peekedBytes.value() == 0)
            return -1;
        long peeked = static_cast<long>(peekedBytes.value());
        long take = peeked;
        ended = false;
        for (long i = 0; i < peeked; ++i) {
            if (into[i] == LF && previous == CR) {
                take = i + 1;
                ended = true;
                break;
            }
            previous = into[i];
        }
        long received =
            static_cast<long>(platform::receiveSome(client, into, static_cast<size_t>(take)).valueOr(0));
        if (received != take)
            return -1;
        bytesReceived += received;
        return received;
    }
}

int64_t Connection::receiveExact(void* buffer, int64_t n) {
    int64_t arrived = 0;
    return receiveExact(buffer, n, arrived);
}

int64_t Connection::receiveExact(void* buffer, int64_t n, int64_t& arrived) {
    arrived = 0;
    if (n <= 0)
        return n;
    if (!prepareToRead())
        return 0;
    auto* bytes = static_cast<char*>(buffer);
    while (arrived < n) {
        platform::Result<size_t> received =
            platform::receiveSome(currentSocket(), bytes + arrived, static_cast<size_t>(n - arrived));
        if (received.wouldBlock()) {
            if (!waitReadable())
                return -1;
            continue;
        }
        if (!received || received.value() == 0)
            return arrived;
        arrived += static_cast<int64_t>(received.value());
        bytesReceived += static_cast<int64_t>(received.value());
    }
    return n;
}

FileReceive Connection::receiveIntoFile(platform::FileHandle file, int64_t n, int64_t& stored) {
    stored = 0;
    if (n <= 0)
        return FileReceive::Whole;
    if (!prepareToRead())
        return FileReceive::PeerStopped;
    platform::ReceivePipe* pipe = platform::openReceivePipe().valueOr(nullptr);
    if (pipe == nullptr)
        return FileReceive::Unsupported;
    FileReceive end = FileReceive::Whole;
    while (stored < n) {
        platform::Result<size_t> taken =
            platform::receiveIntoPipe(currentSocket(), pipe, static_cast<size_t>(n - stored));
        if (taken.wouldBlock()) {
            if (!waitReadable()) {
                end = FileReceive::PeerStopped;
                break;
            }
            continue;
        }
        if (!taken && taken.error().kind == platform::ErrorKind::Unsupported && stored == 0) {
            end = FileReceive::Unsupported;
            break;
        }
        if (!taken || taken.value() == 0) {
            end = FileReceive::PeerStopped;
            break;
        }
        bytesReceived += static_cast<int64_t>(taken.value());
        if (!platform::writePipeToFile(pipe, file, taken.value())) {
            end = FileReceive::WriteFailed;
            break;
        }
        stored += static_cast<int64_t>(taken.value());
    }
    platform::closeReceivePipe(pipe);
    return end;
}

int32_t Connection::readInputEvent(uint8_t record[INPUT_RECORD_SIZE]) {
    if (!prepareToRead())
        return 0;
    // A remote control session may stay idle for a long time, but not for ever: a client that
    // vanished without closing would hold its worker.
    if (!waitFor(platform::WaitFor::Readable, static_cast<int>(inputIdleLimitMilliseconds)))
        return 0;
    return receiveExact(record, 12) == 12 ? 1 : 0;
}

platform::Result<platform::Readiness> Connection::waitForClient(int milliseconds) {
    if (!prepareToRead())
        return platform::Error{.call = "recv"};
    return platform::waitSocket(currentSocket(), platform::WaitFor::Readable, milliseconds);
}

platform::Result<platform::EitherReadable> Connection::waitForClientOr(platform::SocketHandle other,
                                                                       int milliseconds) {
    if (!prepareToRead())
        return platform::Error{.call = "recv"};
    return platform::waitEitherReadable(currentSocket(), other, milliseconds);
}

platform::Result<size_t> Connection::receiveAvailable(void* buffer, size_t size) {
    if (!prepareToRead())
        return platform::Error{.call = "recv"};
    platform::Result<size_t> received = platform::receiveSome(currentSocket(), buffer, size);
    if (received)
        bytesReceived += static_cast<int64_t>(received.value());
    return received;
}

bool Connection::pauseWhileClientStays(uint32_t milliseconds) {
    if (!prepareToRead())
        return false;
    const uint32_t start = platform::tickCount();
    for (;;) {
        const uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= milliseconds)
            return true;
        const platform::Result<platform::Readiness> ready = platform::waitSocket(
            currentSocket(), platform::WaitFor::Readable, static_cast<int>(milliseconds - elapsed));
        if (!ready)
            return false;
        if (ready.value() == platform::Readiness::TimedOut)
            return true;
        char dropped[256];
        const platform::Result<size_t> received =
            platform::receiveSome(currentSocket(), dropped, sizeof dropped);
        if (received.wouldBlock())
            continue;
        if (!received || received.value() == 0)
            return false;
        bytesReceived += static_cast<int64_t>(received.value());
    }
}

void Connection::closeSocket() {
    // What was gathered and the lookahead bytes used leave (or are taken) before the close.
    if (currentSocket() != platform::INVALID_SOCKET_HANDLE)
        prepareToRead();
    platform::SocketHandle client;
    {
        std::lock_guard guard(socketLock);
        client = socket.exchange(platform::INVALID_SOCKET_HANDLE);
    }
    if (client == platform::INVALID_SOCKET_HANDLE)
        return;
    bool bodyLeftUnread = bodyStart >= 0 && declaredBodyLength > bytesReceived - bodyStart;
    if (bodyLeftUnread || platform::pendingBytes(client) > 0)
        lingerAndClose(client);
    else
        platform::closeSocketHandle(client);
    resetRequestState();
}

void Connection::resetRequestState() {
    bytesReceived = 0;
    bodyStart = -1;
    declaredBodyLength = 0;
    lookaheadLength = 0;
    lookaheadUsed = 0;
    inputBroken = false;
    gatheredLength = 0;
    gathering = false;
    extraReplyHeadersLength = 0;
    readingHead = false;
    method[0] = '\0';
    requestLineCut = false;
}

void Connection::lingerAndClose(platform::SocketHandle client) {
    // Closing with unread bytes makes the kernel reset the connection, which can destroy reply
    // bytes the client has not read yet. End the sending side first, then discard what still
    // arrives for a short, bounded time; none of it is acted on.
    platform::shutdownSocket(client, platform::ShutdownDirection::Sending);
    uint32_t start = platform::tickCount();
    char scratch[DISCARD_CHUNK];
    for (;;) {
        uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= static_cast<uint32_t>(LINGER_MILLISECONDS))
            break;
        platform::Result<platform::Readiness> ready = platform::waitSocket(
            client, platform::WaitFor::Readable, LINGER_MILLISECONDS - static_cast<int>(elapsed));
        if (!ready || ready.value() != platform::Readiness::Ready)
            break;
        platform::Result<size_t> received = platform::receiveSome(client, scratch, sizeof scratch);
        if (!received.wouldBlock() && (!received || received.value() == 0))
            break;
    }
    platform::closeSocketHandle(client);
}

void Connection::abortSocket() {
    std::lock_guard guard(socketLock);
    platform::SocketHandle client = socket.load();
    if (client != platform::INVALID_SOCKET_HANDLE)
        platform::shutdownSocket(client, platform::ShutdownDirection::Both);
}

int64_t Connection::requestContentLength() const {
    const char* value = headers.findValue("Content-length");
    return value == nullptr ? 0 : parseDecimal64(value);
}

int32_t Connection::requestCommandId() const {
    const char* value = headers.findValue("Command-ID");
    return value == nullptr ? 0 : parseDecimal32(value);
}

void Connection::setContentType(const char* text) {
    size_t length = strnlen(text, CONTENT_TYPE_SIZE - 1);
    std::memcpy(contentType, text, length);
    contentType[length] = '\0';
}

int32_t Connection::writeResponseHeader(int32_t status, int32_t commandId, int64_t contentLength) {
    tally.replyStatus = status;
    // The header leaves in one send also while replies are not gathered (the sessions).
    if (gathering)
        return writeResponseHeaderLines(status, commandId, contentLength);
    gatherReplies(ReplyGathering::On);
    int32_t written = writeResponseHeaderLines(status, commandId, contentLength);
    int32_t flushed = flushReply();
    gatherReplies(ReplyGathering::Off);
    return flushed < 0 ? -1 : written;
}

int32_t Connection::writeResponseHeaderLines(int32_t status, int32_t commandId, int64_t contentLength) {
    char line[128];
    int length = std::snprintf(line, sizeof line, "HTTP/1.1 %d OK\r\n", status);
    if (sendAll(line, length) < 0)
        return -1;
    headers.clear();
    headers.addLine("Cache-Control: no-cache, must-revalidate");
    if (contentType[0] == '\0') {
        headers.addLine("Content-Type: text/html");
    } else {
        std::snprintf(line, sizeof line, "Content-Type: %s", contentType);
        headers.addLine(line);
    }
    headers.addLine("Connection: close");
    if (contentLength > 0) {
        char digits[24];
        formatDecimal64(contentLength, digits);
        std::snprintf(line, sizeof line, "Content-Length: %s", digits);
        headers.addLine(line);
    }
    std::snprintf(line, sizeof line, "Command-ID: %d", commandId);
    headers.addLine(line);
    for (int32_t at = 0; at < extraReplyHeadersLength;) {
        const char* extra = extraReplyHeaders + at;
        headers.addLine(extra);
        at += static_cast<int32_t>(std::strlen(extra)) + 1;
    }
    extraReplyHeadersLength = 0;
    return headers.writeHeaders() < 0 ? -1 : 1;
}

bool Connection::addReplyHeaderLine(const char* line) {
    size_t length = std::strlen(line);
    if (length >= HEADER_LINE_SIZE ||
        length + 1 > static_cast<size_t>(EXTRA_REPLY_HEADERS_SIZE - extraReplyHeadersLength))
        return false;
    std::memcpy(extraReplyHeaders + extraReplyHeadersLength, line, length + 1);
    extraReplyHeadersLength += static_cast<int32_t>(length) + 1;
    return true;
}
