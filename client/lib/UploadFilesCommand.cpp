// The client's side of Upload Files: many files in one request, a reply word for each.
#include "client/lib/CommandClient.h"
#include "client/lib/WireFormat.h"

#include <algorithm>
#include <cstring>

namespace kelvane::client {

namespace {

constexpr uint32_t WORD_NOT_STORED = 1;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The request body as one stream: each file's path and size lines, then its bytes from its own
// source. Buffers are filled across records, so that many small files travel in a few sends.
class RecordStream {
  public:
    RecordStream(const std::vector<UploadFilesItem>& files, const std::vector<std::string>& heads)
        : items(files), recordHeads(heads) {}

    // Up to capacity bytes; 0 or -1 once a file's source fell short (0: it ended, -1: it failed),
    // after the bytes that came before it have been handed over.
    int64_t read(char* buffer, size_t capacity) {
        size_t filled = 0;
        while (filled < capacity && !stopped && index < items.size()) {
            const std::string& head = recordHeads[index];
            if (headSent < head.size()) {
                size_t count = std::min(capacity - filled, head.size() - headSent);
                std::memcpy(buffer + filled, head.data() + headSent, count);
                headSent += count;
                filled += count;
                continue;
            }
            const UploadFilesItem& item = items[index];
            if (fileSent == item.size) {
                ++index;
                headSent = 0;
                fileSent = 0;
                continue;
            }
            size_t wanted = static_cast<size_t>(std::min<uint64_t>(capacity - filled, item.size - fileSent));
            int64_t produced = item.source ? item.source(buffer + filled, wanted) : -1;
            if (produced <= 0 || static_cast<uint64_t>(produced) > wanted) {
                stopped = produced == 0 ? 0 : -1;
                break;
            }
            fileSent += static_cast<uint64_t>(produced);
            filled += static_cast<size_t>(produced);
        }
        if (filled > 0)
            return static_cast<int64_t>(filled);
        return stopped.value_or(0);
    }

    // Why the body ended early, naming the file whose source fell short; empty when none did.
    std::string shortfall() const {
        if (!stopped)
            return {};
        const UploadFilesItem& item = items[index];
        return (*stopped == 0 ? "the local data of " : "reading the local data of ") +
               quoted(item.remotePath) + (*stopped == 0 ? " ended after " : " failed after ") +
               std::to_string(fileSent) + " of " + std::to_string(item.size) + " bytes";
    }

  private:
    const std::vector<UploadFilesItem>& items;
    const std::vector<std::string>& recordHeads;
    size_t index = 0;
    size_t headSent = 0;
    uint64_t fileSent = 0;
    std::optional<int64_t> stopped;
};

} // namespace

Outcome<UploadFilesReply> CommandClient::uploadFiles(const std::vector<UploadFilesItem>& files) const {
    if (files.empty())
        return badArgument<UploadFilesReply>("Upload Files needs at least one file");
    std::vector<std::string> heads;
    heads.reserve(files.size());
    uint64_t total = 0;
    for (const UploadFilesItem& item : files) {
        std::string problem;
        std::optional<std::string> line = encodePathLine(item.remotePath, &problem);
        if (!line)
            return badArgument<UploadFilesReply>(quoted(item.remotePath) + ": " + problem);
        std::string head = *line + std::to_string(item.size) + "\r\n";
        // Compared by subtraction, so that no sum can overflow.
        const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
        if (item.size > limit - head.size() || total > limit - head.size() - item.size)
            return badArgument<UploadFilesReply>("the files are more than a content length can announce");
        total += head.size() + item.size;
        heads.push_back(std::move(head));
    }

    // The server sends its reply header at once and a word for each run of files once they are on
    // disk, while later files are still arriving: an early reply does not stop the sending.
    RecordStream stream(files, heads);
    uint64_t sent = 0;
    const size_t replyBytes = files.size() * 4;
    auto reply = streamedReply(
        Command::UploadFiles, "", total,
        [&](char* buffer, size_t capacity) { return stream.read(buffer, capacity); }, replyBytes, sent,
        EarlyReply::Expected);

    Outcome<UploadFilesReply> outcome;
    outcome.error = reply.error;
    outcome.message = std::move(reply.message);
    outcome.header = std::move(reply.header);
    outcome.value.bytesSent = sent;
    if (outcome.error == ClientError::LocalFailure && !stream.shortfall().empty())
        outcome.message = stream.shortfall();
    // A server that does not know the command answers it with its start page.
    if (outcome.header.status == 200 &&
        outcome.header.commandId() != static_cast<int32_t>(Command::UploadFiles)) {
        outcome.error = ClientError::MalformedReply;
        outcome.message = "this server does not offer Upload Files (3106)";
        return outcome;
    }
    if (outcome.error == ClientError::MalformedReply)
        return outcome;
    const size_t wholeWords = reply.value.size() / 4;
    for (size_t at = 0; at < wholeWords; ++at) {
        uint32_t word = decodeWord(reply.value.data() + at * 4);
        if (word > WORD_NOT_STORED) {
            outcome.value.words.clear();
            outcome.error = ClientError::MalformedReply;
            outcome.message = "word " + std::to_string(at + 1) + " of the upload reply is " +
                              std::to_string(word) + ", where 0 or 1 was expected";
            return outcome;
        }
        outcome.value.words.push_back(word);
    }
    if (reply.value.size() % 4 != 0 && outcome.ok()) {
        outcome.error = ClientError::ShortReply;
        outcome.message = "the upload reply ends inside its word " + std::to_string(wholeWords + 1);
    }
    return outcome;
}

} // namespace kelvane::client
