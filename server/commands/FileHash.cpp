// File Hash (3104): the file is read through one buffer and hashed as it is read.
#include "server/commands/FileHash.h"

#include "platform/FileSystem.h"
#include "platform/Sha256.h"
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/net/Connection.h"

#include <memory>
#include <optional>
#include <string>

namespace {

// The reads' buffer, on the worker's stack (a large heap buffer per worker would stay in the
// process's memory); the hashing, not the reads, sets the pace.
constexpr size_t HASH_BUFFER_SIZE = 64 * 1024;

// The digest's hex digits, or nothing when the file could not be read to its end.
std::optional<std::string> hashFile(platform::FileHandle file) {
    char buffer[HASH_BUFFER_SIZE];
    platform::Sha256 hash;
    for (;;) {
        platform::Result<size_t> read = platform::readFile(file, buffer, HASH_BUFFER_SIZE);
        if (!read)
            return std::nullopt;
        if (read.value() == 0)
            return platform::toHex(hash.digest());
        hash.update(buffer, read.value());
    }
}

} // namespace

void CommandHandler::fileHash(Connection& connection) {
    PathLine line;
    if (!readPathLine(connection, line))
        return;
    std::optional<std::string> digest;
    std::unique_ptr<char16_t[]> path = line.length < PATH_LINE_SIZE ? toWidePath(line) : nullptr;
    if (path) {
        platform::FileHandle file =
            platform::openFileForReadingIn(rootFolder(), path.get()).valueOr(platform::INVALID_FILE_HANDLE);
        if (file != platform::INVALID_FILE_HANDLE)
            digest = hashFile(file);
        platform::closeFile(file);
    }
    const int64_t length = digest ? 4 + static_cast<int64_t>(digest->size()) : 4;
    if (connection.writeResponseHeader(200, CMD_FILE_HASH, length) < 0)
        return;
    connection.sendWord(digest ? HASH_OK : HASH_FAILED);
    if (digest)
        connection.sendAll(digest->data(), static_cast<int64_t>(digest->size()));
}
