// File download (3005) and upload (3006), streamed through one fixed buffer each.
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/commands/FileReceiver.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"

namespace {

// Receives the upload into a new file beside the target, which takes the target's place only
// when the whole file arrived and is on disk. True on success.
bool replaceWithUpload(Connection& connection, const char* root, const char16_t* path, int64_t remaining) {
    platform::FileReplacement* replacement = platform::beginFileReplacement(root, path).valueOr(nullptr);
    if (replacement == nullptr)
        return false;
    // A client that closes early or falls silent for 30 seconds leaves an incomplete file, which is
    // never taken for the upload.
    int64_t stored = 0;
    if (receiveIntoFile(connection, platform::replacementFile(replacement), remaining, stored) !=
        ReceiveEnd::Whole) {
        // The old file stays as it was; the incomplete bytes are removed.
        platform::abandonFileReplacement(replacement);
        return false;
    }
    return platform::commitFileReplacement(replacement).ok();
}

} // namespace

void CommandHandler::downloadFile(Connection& connection) {
    PathLine line;
    if (!readPathLine(connection, line))
        return;
    if (connection.writeResponseHeader(200, 0, 0) < 0)
        return;
    std::unique_ptr<char16_t[]> path = toWidePath(line);
    platform::FileHandle file = platform::INVALID_FILE_HANDLE;
    if (path)
        file =
            platform::openFileForReadingIn(rootFolder(), path.get()).valueOr(platform::INVALID_FILE_HANDLE);
    path.reset();
    if (file == platform::INVALID_FILE_HANDLE)
        return; // the header alone; nothing is counted
    // Ends early when the peer is gone or took nothing for 30 seconds.
    connection.sendFileContents(file);
    // Every download whose file could be opened counts, finished or not.
    sentFileCount.fetch_add(1, std::memory_order_relaxed);
    postFileCounterNotify(1);
    platform::closeFile(file);
}

void CommandHandler::uploadFile(Connection& connection) {
    PathLine line;
    if (!readPathLine(connection, line))
        return;
    int64_t remaining = connection.requestContentLength() - (static_cast<int64_t>(line.length) + 2);
    std::unique_ptr<char16_t[]> path = toWidePath(line);
    bool writesSucceeded = false;
    if (path && remaining >= 0) {
        // A request that announces its file bytes (none included) replaces the file, so an
        // overwritten file ends up exactly the uploaded bytes, or stays as it was.
        writesSucceeded = replaceWithUpload(connection, rootFolder(), path.get(), remaining);
    } else if (path) {
        // One that announces too few (or no Content-length) writes nothing: it creates a missing
        // file and leaves an existing one as it was.
        platform::FileHandle file =
            platform::openFileForWritingIn(rootFolder(), path.get(), platform::ExistingContent::Keep)
                .valueOr(platform::INVALID_FILE_HANDLE);
        writesSucceeded = file != platform::INVALID_FILE_HANDLE;
        platform::closeFile(file);
    }
    // A file that cannot be opened is a failed write, also when there are no bytes to write; its
    // body is left unread (the closing connection discards it).
    path.reset();
    receivedFileCount.fetch_add(1, std::memory_order_relaxed);
    postFileCounterNotify(0);
    connection.writeResponseHeader(200, 0, 0);
    connection.sendWord(writesSucceeded ? 0 : 1);
}
