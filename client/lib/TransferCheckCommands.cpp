// The client's side of Get Features, Upload State, Upload From and File Hash.
#include "client/lib/CommandClient.h"
#include "client/lib/WireFormat.h"

namespace kelvane::client {

namespace {

// The answer is three 4-byte words: the result word, then the high and low halves of the byte
// count held.
constexpr size_t UPLOAD_STATE_REPLY_SIZE = 12;
// The hash reply is a 4-byte word followed by these 64 digits, 68 bytes in all.
constexpr size_t HASH_HEX_DIGITS = 64;

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidKey(std::string_view key) {
    // A key must have 1 to 64 letters, digits, '-' or '_'. This is checked before any request, so
    // a bad key comes back as a bad argument.
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key)
        if (!isKeyCharacter(c))
            return false;
    return true;
}

// The path, size and key lines, or nothing with problem set.
std::optional<std::string> uploadLines(std::string_view remotePath, uint64_t totalSize, std::string_view key,
                                       std::string& problem) {
    // The path is checked first, so its problem is reported before a key problem. The size and key
    // follow, each with CR LF: size 1500 and key "a1" add "1500\r\na1\r\n".
    std::optional<std::string> path = encodePathLine(remotePath, &problem);
    if (!path)
        return std::nullopt;
    if (!isValidKey(key)) {
        problem = "an upload key has 1 to 64 of the characters A-Z a-z 0-9 - _";
        return std::nullopt;
    }
    return *path + std::to_string(totalSize) + "\r\n" + std::string(key) + "\r\n";
}

// The three words of an upload answer into the outcome's value; a reply of another length, or
// one from a server that does not know the command, is a failure.
void decodeUploadAnswer(Outcome<UploadStateReply>& outcome, const std::string& body, Command command) {
    // The words are decoded whenever the length matches, before any error check, so a failed
    // outcome can still carry them. held is word 2 shifted left 32 bits OR word 3: words 0 and 5
    // give 5, while 1 and 0 give 4294967296.
    if (body.size() == UPLOAD_STATE_REPLY_SIZE) {
        outcome.value.word = decodeWord(body.data());
        outcome.value.held =
            (static_cast<uint64_t>(decodeWord(body.data() + 4)) << 32) | decodeWord(body.data() + 8);
    }
    // A server that does not know the command answers it with its start page.
    if (outcome.header.status == 200 && outcome.header.commandId() != static_cast<int32_t>(command)) {
        outcome.error = ClientError::MalformedReply;
        outcome.message = "this server does not offer resumable uploads";
        return;
    }
    if (!outcome.ok())
        return;
    if (body.size() != UPLOAD_STATE_REPLY_SIZE) {
        // A body of 8 bytes is ShortReply, and one of 16 bytes is MalformedReply.
        outcome.error =
            body.size() < UPLOAD_STATE_REPLY_SIZE ? ClientError::ShortReply : ClientError::MalformedReply;
        outcome.message =
            "the upload answer has " + std::to_string(body.size()) + " bytes where 12 were expected";
    }
}

template <typename From>
Outcome<UploadStateReply> answerFrom(Outcome<From>&& reply) {
    // Only the error, message and header are carried over; callers move the body out first because
    // the value types differ.
    Outcome<UploadStateReply> outcome;
    outcome.error = reply.error;
    outcome.message = std::move(reply.message);
    outcome.header = std::move(reply.header);
    return outcome;
}

} // namespace

Outcome<std::vector<std::string>> CommandClient::getFeatures() const {
    RawRequest request;
    request.commandId = static_cast<int32_t>(Command::GetFeatures);
    request.contentLength = 0;
    // Get Features sends an empty body and accepts a reply of up to 1 MiB.
    request.maxReplyBytes = 1 << 20;
    Outcome<std::string> reply = sendRaw(request);
    Outcome<std::vector<std::string>> outcome;
    outcome.error = reply.error;
    outcome.message = std::move(reply.message);
    outcome.header = std::move(reply.header);
    // A server without extensions answers with its start page.
    if (!outcome.ok() || outcome.header.commandId() != static_cast<int32_t>(Command::GetFeatures))
        return outcome;
    // The reply is split on LF and empty lines are skipped, so "search\nhash\n" gives two names. A
    // CR before an LF stays part of its name.
    size_t start = 0;
    while (start < reply.value.size()) {
        size_t end = reply.value.find('\n', start);
        if (end == std::string::npos)
            end = reply.value.size();
        if (end > start)
            outcome.value.push_back(reply.value.substr(start, end - start));
        start = end + 1;
    }
    return outcome;
}

Outcome<UploadStateReply> CommandClient::uploadState(std::string_view remotePath, uint64_t totalSize,
                                                     std::string_view key) const {
    std::string problem;
    std::optional<std::string> lines = uploadLines(remotePath, totalSize, key, problem);
    if (!lines)
        return badArgument<UploadStateReply>(problem);
    RawRequest request;
    request.commandId = static_cast<int32_t>(Command::UploadState);
    request.body = *lines;
    request.contentLength = static_cast<int64_t>(lines->size());
    request.maxReplyBytes = 1 << 20;
    Outcome<std::string> reply = sendRaw(request);
    // The body is moved out before answerFrom takes the rest of the reply.
    std::string body = std::move(reply.value);
    Outcome<UploadStateReply> outcome = answerFrom(std::move(reply));
    decodeUploadAnswer(outcome, body, Command::UploadState);
    return outcome;
}

Outcome<UploadStateReply> CommandClient::uploadFrom(std::string_view remotePath, uint64_t totalSize,
                                                    std::string_view key, uint64_t offset,
                                                    const ByteSource& source) const {
    std::string problem;
    std::optional<std::string> lines = uploadLines(remotePath, totalSize, key, problem);
    if (!lines)
        return badArgument<UploadStateReply>(problem);
    // offset may equal totalSize, in which case no file bytes follow the lines.
    if (offset > totalSize)
        return badArgument<UploadStateReply>("the offset lies beyond the file's end");
    *lines += std::to_string(offset) + "\r\n";
    uint64_t sent = 0;
    // totalSize - offset is the count streamed from source after the lines. For a 1000-byte file
    // resumed at 600, that is 400. sent receives how many were sent.
    Outcome<std::string> reply =
        streamedReply(Command::UploadFrom, *lines, totalSize - offset, source, 1 << 20, sent);
    std::string body = std::move(reply.value);
    Outcome<UploadStateReply> outcome = answerFrom(std::move(reply));
    // bytesSent is set even when the reply fails, so the caller sees how far the upload got.
    outcome.value.bytesSent = sent;
    decodeUploadAnswer(outcome, body, Command::UploadFrom);
    return outcome;
}

Outcome<FileHashReply> CommandClient::fileHash(std::string_view remotePath) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(remotePath, &problem);
    if (!line)
        return badArgument<FileHashReply>(problem);
    // The reply is expected to be at most 4 + 64 bytes.
    Outcome<std::string> reply = fixedReply(Command::FileHash, *line, 4 + HASH_HEX_DIGITS);
    Outcome<FileHashReply> outcome;
    outcome.error = reply.error;
    outcome.message = std::move(reply.message);
    outcome.header = std::move(reply.header);
    if (outcome.header.status == 200 &&
        outcome.header.commandId() != static_cast<int32_t>(Command::FileHash)) {
        outcome.error = ClientError::MalformedReply;
        outcome.message = "this server does not offer file hashes";
        return outcome;
    }
    if (!outcome.ok())
        return outcome;
    const std::string& body = reply.value;
    // Two shapes are accepted: a nonzero word alone, or word 0 followed by 64 digits. Anything
    // else is malformed, including 4 zero bytes and a nonzero word with digits. The digits
    // themselves are not checked to be hex.
    if (body.size() == 4 && decodeWord(body.data()) != 0) {
        outcome.value.word = decodeWord(body.data());
    } else if (body.size() == 4 + HASH_HEX_DIGITS && decodeWord(body.data()) == 0) {
        outcome.value.word = 0;
        outcome.value.hex = body.substr(4);
    } else {
        outcome.error = ClientError::MalformedReply;
        outcome.message = "the hash reply has " + std::to_string(body.size()) + " bytes";
    }
    return outcome;
}

} // namespace kelvane::client
