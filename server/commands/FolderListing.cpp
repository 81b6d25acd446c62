// The folder listing (3001): one record per visible entry, streamed as the folder is read.
#include "server/commands/FolderListing.h"

#include "platform/ByteOrder.h"
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/http/TextConversion.h"
#include "server/net/Connection.h"

#include <cstring>
#include <memory>

namespace {

// Kind word of each record: 4 for an entry with the directory attribute, 3 for anything else.
constexpr uint32_t KIND_FOLDER = 4;
constexpr uint32_t KIND_FILE = 3;

// The compares include the terminating NUL (2 and 3 units), so only the exact names "." and ".."
// are dropped; ".git" differs at its second unit and is listed unless it is hidden or system.
bool isListed(const platform::FindData& entry) {
    if ((entry.attributes & (platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM)) != 0)
        return false;
    return std::char_traits<char16_t>::compare(entry.name, u".", 2) != 0 &&
           std::char_traits<char16_t>::compare(entry.name, u"..", 3) != 0;
}

// A short count or a negative one both mean failure, since only the full size compares equal.
bool sendPiece(Connection& connection, const void* data, size_t size) {
    return connection.sendAll(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
}

bool sendRecordWord(Connection& connection, uint32_t value) {
    return connection.sendWord(value) == 4;
}

} // namespace

// The name is made narrow first; a name that does not convert or is too long yields 1 with nothing
// sent, so the caller goes on to the next entry.
int32_t sendFolderEntry(Connection& connection, const platform::FindData& entry) {
    std::unique_ptr<char[]> name;
    toNarrow(entry.name, name);
    if (!name)
        return 1;
    size_t length = std::strlen(name.get());
    // Example: a 259-byte narrow name plus its NUL needs 260 and fits; a 260-byte name needs 261
    // and is skipped.
    if (length + 1 > LISTED_NAME_SIZE)
        return 1;
    // A send that fails ends the listing.
    bool taken = sendPiece(connection, name.get(), length + 1) &&
                 sendRecordWord(connection, (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0
                                                ? KIND_FOLDER
                                                : KIND_FILE) &&
                 sendRecordWord(connection, entry.sizeHigh) && sendRecordWord(connection, entry.sizeLow) &&
                 sendRecordWord(connection, static_cast<uint32_t>(entry.lastWriteTime >> 32)) &&
                 sendRecordWord(connection, static_cast<uint32_t>(entry.lastWriteTime));
    // A skipped entry and a sent record both give 1; only -1 stops the caller's loop.
    return taken ? 1 : -1;
}

void CommandHandler::listFolder(Connection& connection) {
    PathLine line;
    if (!readPathLine(connection, line))
        return;
    // The header carries no length and goes out before the search, so any later failure leaves a
    // reply of the header alone.
    if (connection.writeResponseHeader(200, CMD_FOLDER_LISTING, 0) < 0)
        return;
    // The empty line lists the root; any other path gets "\*.*" added. A path that does not
    // convert or leaves no room for the pattern gives the header alone, like an empty folder.
    BuiltPath pattern;
    if (line.text[0] == '\0') {
        std::char_traits<char16_t>::copy(pattern, u"*.*", 4);
    } else {
        std::unique_ptr<char16_t[]> path = toWidePath(line);
        if (!path || !joinPath(pattern, path.get(), u"*.*"))
            return;
    }
    platform::FindData entry;
    // The pattern is looked up below rootFolder(); a null handle, such as for a missing folder,
    // ends the reply after the header.
    platform::FindHandle search = platform::findFirstFile(rootFolder(), pattern, entry);
    if (search == nullptr)
        return;
    bool sending = true;
    // A do-while, because findFirstFile has already filled entry with the first entry.
    do {
        if (isListed(entry) && sendFolderEntry(connection, entry) < 0)
            sending = false;
    } while (sending && platform::findNextFile(search, entry));
    // Reached after the handle opened whether the loop ended normally or on a failed send.
    platform::findClose(search);
}
