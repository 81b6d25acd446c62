// The sending side of a Connection: whole sends, gathered reply pieces, file contents.
#include "platform/ByteOrder.h"
#include "server/net/Connection.h"

#include <algorithm>
#include <cstring>

namespace {
// One file send asks for this much; the socket takes what fits and the rest follows.
constexpr size_t FILE_SEND_PIECE = 4 * 1024 * 1024;
// Reading and sending through the program, where the system cannot send the file itself.
constexpr size_t FILE_COPY_BUFFER_SIZE = 64 * 1024;
} // namespace

int64_t Connection::sendAll(const void* data, int64_t n) {
    if (n <= 0)
        return n;
    if (gathering) {
        if (n <= REPLY_GATHER_SIZE - gatheredLength) {
            std::memcpy(gatheredReply + gatheredLength, data, static_cast<size_t>(n));
            gatheredLength += static_cast<int32_t>(n);
            return n;
        }
        int32_t flushed = flushReply();
        if (flushed <= 0)
            return flushed;
        if (n <= REPLY_GATHER_SIZE) {
            std::memcpy(gatheredReply, data, static_cast<size_t>(n));
            gatheredLength = static_cast<int32_t>(n);
            return n;
        }
    }
    return sendNow(data, n);
}

int64_t Connection::sendNow(const void* data, int64_t n) {
    const auto* bytes = static_cast<const char*>(data);
    int64_t total = 0;
    while (total < n) {
        platform::Result<size_t> sent =
            platform::sendSome(currentSocket(), bytes + total, static_cast<size_t>(n - total));
        if (sent.wouldBlock()) {
            if (!waitWritable())
                return -1;
            continue;
        }
        if (!sent || sent.value() == 0)
            return total;
        total += static_cast<int64_t>(sent.value());
        tally.bytesSent += static_cast<int64_t>(sent.value());
    }
    return n;
}

int64_t Connection::sendWord(uint32_t value) {
    tally.wordSent = true;
    tally.lastWord = value;
    uint8_t bytes[4];
    platform::storeLittleEndian32(bytes, value);
    return sendAll(bytes, 4);
}

void Connection::gatherReplies(ReplyGathering wanted) {
    if (wanted == ReplyGathering::Off)
        flushReply();
    gathering = wanted == ReplyGathering::On;
}

int32_t Connection::flushReply() {
    int32_t length = gatheredLength;
    gatheredLength = 0;
    if (length == 0)
        return 1;
    int64_t sent = sendNow(gatheredReply, length);
    return sent == length ? 1 : (sent < 0 ? -1 : 0);
}

int32_t Connection::sendFileContents(platform::FileHandle file) {
    return sendFileBytes(file, INT64_MAX, FileEnd::Expected);
}

int32_t Connection::sendFilePart(platform::FileHandle file, int64_t length) {
    return sendFileBytes(file, length, FileEnd::Early);
}

int32_t Connection::sendFileBytes(platform::FileHandle file, int64_t length, FileEnd end) {
    int32_t flushed = flushReply();
    if (flushed != 1)
        return flushed;
    int64_t remaining = length;
    while (remaining > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, FILE_SEND_PIECE));
        platform::Result<size_t> sent = platform::sendFileSome(currentSocket(), file, piece);
        if (sent.wouldBlock()) {
            if (!waitWritable())
                return -1;
            continue;
        }
        if (!sent && sent.error().kind == platform::ErrorKind::Unsupported)
            return sendFileByCopying(file, remaining, end);
        if (!sent)
            return 0;
        if (sent.value() == 0)
            return end == FileEnd::Expected ? 1 : 0;
        tally.bytesSent += static_cast<int64_t>(sent.value());
        remaining -= static_cast<int64_t>(sent.value());
    }
    return 1;
}

int32_t Connection::sendFileByCopying(platform::FileHandle file, int64_t remaining, FileEnd end) {
    char buffer[FILE_COPY_BUFFER_SIZE];
    while (remaining > 0) {
        size_t wanted = static_cast<size_t>(std::min<int64_t>(remaining, sizeof buffer));
        platform::Result<size_t> read = platform::readFile(file, buffer, wanted);
        if (!read)
            return 0;
        if (read.value() == 0)
            return end == FileEnd::Expected ? 1 : 0;
        int64_t count = static_cast<int64_t>(read.value());
        int64_t sent = sendNow(buffer, count);
        if (sent != count)
            return sent < 0 ? -1 : 0;
        remaining -= count;
    }
    return 1;
}
