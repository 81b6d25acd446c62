// Upload State (3102) and Upload From (3103): the partial file's name, its state and its growth.
#include "server/commands/ResumableUpload.h"

#include "platform/PartialUpload.h"
#include "platform/Sha256.h"
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/commands/FileCounters.h"
#include "server/commands/FileReceiver.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A number line holds at most 19 digits (any int64_t); a key line at most UPLOAD_KEY_MAX_LENGTH
// characters. The buffers are one larger, so that a longer line shows as one that did not fit.
constexpr int32_t NUMBER_LINE_SIZE = 21;
constexpr int32_t KEY_LINE_SIZE = UPLOAD_KEY_MAX_LENGTH + 2;

enum class LineRead { Read, Invalid, Failed };

struct UploadLines {
    PathLine path;
    int64_t totalSize = 0;
    std::string key;
};

// A line that did not fit is invalid; one that could not be read ends the command with no reply.
LineRead readShortLine(Connection& connection, char* buffer, int32_t size, int32_t& length) {
    length = connection.readLine(buffer, size);
    if (length < 0)
        return LineRead::Failed;
    return length >= size ? LineRead::Invalid : LineRead::Read;
}

// Decimal digits only (no sign, no space), at most 19 of them.
bool parseDecimal(const char* text, int32_t length, int64_t& value) {
    if (length < 1 || length > 19)
        return false;
    auto [end, error] = std::from_chars(text, text + length, value);
    return error == std::errc() && end == text + length && value >= 0 && text[0] != '+' && text[0] != '-';
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidKey(const char* text, int32_t length) {
    if (length < 1 || length > UPLOAD_KEY_MAX_LENGTH)
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (!isKeyCharacter(text[i]))
            return false;
    return true;
}

LineRead readNumberLine(Connection& connection, int64_t& value, int32_t& lineBytes) {
    char text[NUMBER_LINE_SIZE];
    int32_t length = 0;
    LineRead read = readShortLine(connection, text, sizeof text, length);
    lineBytes += length + 2;
    if (read == LineRead::Read && !parseDecimal(text, length, value))
        return LineRead::Invalid;
    return read;
}

// Reads the path, size and key lines. Every line is read even after an invalid one, so that the
// body's length can still be told apart from the lines; lineBytes counts them with their CR LF.
LineRead readUploadLines(Connection& connection, UploadLines& lines, int32_t& lineBytes) {
    lineBytes = 0;
    if (!readPathLine(connection, lines.path))
        return LineRead::Failed;
    bool valid = lines.path.length < PATH_LINE_SIZE;
    lineBytes += lines.path.length + 2;
    LineRead size = readNumberLine(connection, lines.totalSize, lineBytes);
    if (size == LineRead::Failed)
        return LineRead::Failed;
    valid = valid && size == LineRead::Read;
    char key[KEY_LINE_SIZE];
    int32_t keyLength = 0;
    LineRead keyRead = readShortLine(connection, key, sizeof key, keyLength);
    if (keyRead == LineRead::Failed)
        return LineRead::Failed;
    lineBytes += keyLength + 2;
    valid = valid && keyRead == LineRead::Read && isValidKey(key, keyLength);
    if (valid)
        lines.key.assign(key, static_cast<size_t>(keyLength));
    return valid ? LineRead::Read : LineRead::Invalid;
}

// The target's last name as the path line gives it: after the last separator, trailing ones
// dropped.
std::string_view lastName(const PathLine& line) {
    std::string_view path(line.text, static_cast<size_t>(line.length));
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.remove_suffix(1);
    size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string partialFileName(const UploadLines& lines) {
    std::string_view name = lastName(lines.path);
    std::string size = std::to_string(lines.totalSize);
    platform::Sha256 hash;
    hash.update(name.data(), name.size());
    hash.update("", 1);
    hash.update(size.data(), size.size());
    hash.update("", 1);
    hash.update(lines.key.data(), lines.key.size());
    std::string hex = platform::toHex(hash.digest());
    return std::string(PARTIAL_FILE_PREFIX) + hex.substr(0, 32);
}

void removeStaleUploads(const char* root, const char16_t* path) {
    static constexpr std::array<std::string_view, 2> STALE_PREFIXES{PARTIAL_FILE_PREFIX,
                                                                    REPLACEMENT_FILE_PREFIX};
    platform::removeStaleFiles(root, path, STALE_PREFIXES, STALE_UPLOAD_SECONDS);
}

void sendUploadAnswer(Connection& connection, int32_t command, uint32_t result, int64_t held) {
    if (connection.writeResponseHeader(200, command, 12) < 0)
        return;
    const auto bytes = static_cast<uint64_t>(held < 0 ? 0 : held);
    connection.sendWord(result);
    connection.sendWord(static_cast<uint32_t>(bytes >> 32));
    connection.sendWord(static_cast<uint32_t>(bytes & 0xFFFFFFFFu));
}

// Adds the body's file bytes to the held partial file; the answer and the bytes held after it.
void growPartialFile(Connection& connection, platform::PartialUpload* upload, int64_t count, uint32_t& result,
                     int64_t& held) {
    int64_t stored = 0;
    ReceiveEnd end = receiveIntoFile(connection, platform::partialUploadFile(upload), count, stored);
    // Taken now: keeping or completing the upload ends it.
    const int64_t total = platform::partialUploadStartSize(upload) + stored;
    if (end != ReceiveEnd::Whole) {
        // What arrived is kept for the next attempt, synced so that a crash cannot keep less.
        held = platform::keepPartialUpload(upload).valueOr(total);
        result = end == ReceiveEnd::WriteFailed ? UPLOAD_FAILED : UPLOAD_INTERRUPTED;
        return;
    }
    if (!platform::completePartialUpload(upload)) {
        held = total;
        result = UPLOAD_FAILED;
        return;
    }
    held = 0;
    result = UPLOAD_OK;
    receivedFileCount.fetch_add(1, std::memory_order_relaxed);
    postFileCounterNotify(0);
}

} // namespace

void CommandHandler::uploadState(Connection& connection) {
    UploadLines lines;
    int32_t lineBytes = 0;
    LineRead read = readUploadLines(connection, lines, lineBytes);
    if (read == LineRead::Failed)
        return;
    std::unique_ptr<char16_t[]> path = read == LineRead::Read ? toWidePath(lines.path) : nullptr;
    if (!path)
        return sendUploadAnswer(connection, CMD_UPLOAD_STATE, UPLOAD_FAILED, 0);
    removeStaleUploads(rootFolder(), path.get());
    platform::Result<int64_t> held =
        platform::heldPartialBytes(rootFolder(), path.get(), partialFileName(lines).c_str());
    if (!held)
        return sendUploadAnswer(connection, CMD_UPLOAD_STATE, UPLOAD_FAILED, 0);
    sendUploadAnswer(connection, CMD_UPLOAD_STATE, UPLOAD_OK, held.value());
}

void CommandHandler::uploadFrom(Connection& connection) {
    UploadLines lines;
    int32_t lineBytes = 0;
    LineRead read = readUploadLines(connection, lines, lineBytes);
    if (read == LineRead::Failed)
        return;
    int64_t offset = 0;
    LineRead offsetRead = readNumberLine(connection, offset, lineBytes);
    if (offsetRead == LineRead::Failed)
        return;
    std::unique_ptr<char16_t[]> path = read == LineRead::Read ? toWidePath(lines.path) : nullptr;
    // Compared by subtraction: a size near the largest number cannot overflow the sum.
    const int64_t declared = connection.requestContentLength();
    const bool wellFormed = path && offsetRead == LineRead::Read && offset <= lines.totalSize &&
                            declared >= lineBytes && declared - lineBytes == lines.totalSize - offset;
    if (!wellFormed)
        return sendUploadAnswer(connection, CMD_UPLOAD_FROM, UPLOAD_FAILED, 0);
    const std::string partialName = partialFileName(lines);
    if (offset == 0)
        removeStaleUploads(rootFolder(), path.get());
    // A first look, so that a wrong offset never creates or touches the partial file.
    platform::Result<int64_t> held =
        platform::heldPartialBytes(rootFolder(), path.get(), partialName.c_str());
    if (!held)
        return sendUploadAnswer(connection, CMD_UPLOAD_FROM, UPLOAD_FAILED, 0);
    if (offset != 0 && held.value() != offset)
        return sendUploadAnswer(connection, CMD_UPLOAD_FROM, UPLOAD_WRONG_OFFSET, held.value());
    platform::Result<platform::PartialUpload*> opened = platform::openPartialUpload(
        rootFolder(), path.get(), partialName.c_str(),
        offset == 0 ? platform::PartialStart::Anew : platform::PartialStart::Continue);
    path.reset();
    if (!opened) {
        // Another upload holds it, or it went between the look and the open: the client asks again.
        const bool changedMeanwhile = opened.wouldBlock() || (offset != 0 && opened.error().number == ENOENT);
        return sendUploadAnswer(connection, CMD_UPLOAD_FROM,
                                changedMeanwhile ? UPLOAD_WRONG_OFFSET : UPLOAD_FAILED, held.value());
    }
    platform::PartialUpload* upload = opened.value();
    if (platform::partialUploadStartSize(upload) != offset) {
        int64_t now = platform::partialUploadStartSize(upload);
        platform::closePartialUpload(upload);
        return sendUploadAnswer(connection, CMD_UPLOAD_FROM, UPLOAD_WRONG_OFFSET, now);
    }
    uint32_t result = UPLOAD_FAILED;
    int64_t heldAfter = 0;
    growPartialFile(connection, upload, lines.totalSize - offset, result, heldAfter);
    sendUploadAnswer(connection, CMD_UPLOAD_FROM, result, heldAfter);
}
