// Upload Files (3106): many small files in one request, each stored as Upload File stores one.
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/commands/FileReceiver.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

namespace {

// A size line holds at most 19 digits (any int64_t); its buffer is one larger, so that a longer
// line shows as one that did not fit.
constexpr int32_t SIZE_LINE_SIZE = 21;
constexpr int64_t DISCARD_BUFFER_SIZE = 16 * 1024;
// Files received before they are put in place together: one wait for the disk serves them all.
// Each holds two descriptors until then.
constexpr size_t COMMIT_GROUP = 32;

// Decimal digits only, at most 19 of them; false for anything else.
bool parseSize(const char* text, int32_t length, int64_t& value) {
    if (length < 1 || length > 19 || text[0] < '0' || text[0] > '9')
        return false;
    auto [end, error] = std::from_chars(text, text + length, value);
    return error == std::errc() && end == text + length;
}

// Reads and drops count bytes of the body; false when they did not all arrive.
bool skipBytes(Connection& connection, int64_t count) {
    char buffer[DISCARD_BUFFER_SIZE];
    while (count > 0) {
        const int64_t wanted = std::min(count, DISCARD_BUFFER_SIZE);
        if (connection.receiveExact(buffer, wanted) != wanted)
            return false;
        count -= wanted;
    }
    return true;
}

// The records read and not yet answered: a received file waits for its commit; a record that
// cannot be stored waits with its answer 1, so that the answers leave in the records' order.
class PendingRecords {
  public:
    ~PendingRecords() {
        for (size_t i = 0; i < count; ++i)
            platform::abandonFileReplacement(replacements[i]);
    }
    bool full() const { return count == COMMIT_GROUP; }
    void add(platform::FileReplacement* received) { replacements[count++] = received; }

    // Puts the received files in place and sends an answer for every record.
    void answer(Connection& connection) {
        std::array<bool, COMMIT_GROUP> committed{};
        platform::commitFileReplacements(replacements.data(), count, committed.data());
        for (size_t i = 0; i < count; ++i) {
            receivedFileCount.fetch_add(1, std::memory_order_relaxed);
            postFileCounterNotify(0);
            connection.sendWord(committed[i] ? 0 : 1);
        }
        count = 0;
    }

  private:
    // Null for a record that cannot be stored.
    std::array<platform::FileReplacement*, COMMIT_GROUP> replacements{};
    size_t count = 0;
};

enum class RecordEnd { Next, Last, Cut };

// Reads one record: its path line, its size line and its bytes into a new file beside the target.
// remaining counts the body's bytes still to come; a record that does not fit in them, or whose
// lines do not fit their buffers (where the next record starts is then unknown), cannot be stored
// and is the last one read.
RecordEnd readRecord(Connection& connection, const char* root, int64_t& remaining, PendingRecords& pending) {
    PathLine line;
    if (!readPathLine(connection, line))
        return RecordEnd::Cut;
    char sizeText[SIZE_LINE_SIZE];
    const int32_t sizeLength =
        line.length < PATH_LINE_SIZE ? connection.readLine(sizeText, SIZE_LINE_SIZE) : SIZE_LINE_SIZE;
    if (sizeLength < 0)
        return RecordEnd::Cut;
    int64_t size = 0;
    const int64_t lineBytes = static_cast<int64_t>(line.length) + 2 + sizeLength + 2;
    // Compared by subtraction: a size near the largest number cannot overflow a sum.
    if (sizeLength >= SIZE_LINE_SIZE || !parseSize(sizeText, sizeLength, size) || lineBytes > remaining ||
        size > remaining - lineBytes) {
        pending.add(nullptr);
        return RecordEnd::Last;
    }
    remaining -= lineBytes + size;
    std::unique_ptr<char16_t[]> path = toWidePath(line);
    platform::FileReplacement* replacement =
        path ? platform::beginFileReplacement(root, path.get()).valueOr(nullptr) : nullptr;
    if (replacement == nullptr) {
        // The file's bytes are passed over, so that the records after it can still be stored.
        if (!skipBytes(connection, size))
            return RecordEnd::Cut;
        pending.add(nullptr);
        return RecordEnd::Next;
    }
    int64_t stored = 0;
    switch (receiveIntoFile(connection, platform::replacementFile(replacement), size, stored)) {
    case ReceiveEnd::Whole:
        pending.add(replacement);
        return RecordEnd::Next;
    case ReceiveEnd::WriteFailed:
        // Part of the bytes may be unread: the next record's start is unknown.
        platform::abandonFileReplacement(replacement);
        pending.add(nullptr);
        return RecordEnd::Last;
    case ReceiveEnd::PeerStopped:
        break;
    }
    // The incomplete file is removed; the target stays as it was.
    platform::abandonFileReplacement(replacement);
    return RecordEnd::Cut;
}

} // namespace

void CommandHandler::uploadFiles(Connection& connection) {
    // Taken first: the reply's header lines replace the request's.
    int64_t remaining = connection.requestContentLength();
    if (connection.writeResponseHeader(200, CMD_UPLOAD_FILES, 0) < 0)
        return;
    PendingRecords pending;
    RecordEnd end = RecordEnd::Next;
    while (end == RecordEnd::Next && remaining > 0) {
        end = readRecord(connection, rootFolder(), remaining, pending);
        // A cut body still answers the records before it: those files are whole.
        if (pending.full() || end != RecordEnd::Next || remaining == 0)
            pending.answer(connection);
    }
}
