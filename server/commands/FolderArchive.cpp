// Archives under /.kelvane/zip/: a folder (or a selection in it) streamed as one ZIP while it is
// walked, with no temporary file and the same memory whatever its size.
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/ZipWriter.h"
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/commands/FileCounters.h"
#include "server/commands/HttpReplies.h"
#include "server/http/FileReplyHeaders.h"
#include "server/http/TextConversion.h"
#include "server/http/UrlPath.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The final entry that names what could not be put in the archive.
constexpr char ERRORS_ENTRY_NAME[] = "kelvane-errors.txt";
// Files being uploaded are hidden until they are whole; they never go into an archive.
constexpr std::u16string_view HIDDEN_PREFIXES[] = {u".kelvane-partial-", u".kelvane-upload-"};
// 100-ns intervals from 1601 to 1970.
constexpr uint64_t FILE_TIME_1970 = 116444736000000000ULL;

int64_t secondsSince1970(uint64_t fileTime) {
    return fileTime < FILE_TIME_1970 ? 0 : static_cast<int64_t>((fileTime - FILE_TIME_1970) / 10000000ULL);
}

std::optional<std::string> narrow(const char16_t* text) {
    std::unique_ptr<char[]> result;
    if (toNarrow(text, result) != 0 || !result)
        return std::nullopt;
    return std::string(result.get());
}

std::optional<std::u16string> wide(const std::string& text) {
    std::unique_ptr<char16_t[]> result;
    if (toWide(text.c_str(), result) != 0 || !result)
        return std::nullopt;
    return std::u16string(result.get());
}

bool isDotEntry(const char16_t* name) {
    return std::u16string_view(name) == u"." || std::u16string_view(name) == u"..";
}

bool isHiddenPartial(std::u16string_view name) {
    return std::any_of(std::begin(HIDDEN_PREFIXES), std::end(HIDDEN_PREFIXES),
                       [&](std::u16string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
}

// The archive's bytes go straight to the client as each block is ready.
class ConnectionSink final : public platform::ZipSink {
  public:
    explicit ConnectionSink(Connection& client) : connection(client) {}
    bool write(const void* data, size_t size) override {
        return connection.sendAll(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
    }

  private:
    Connection& connection;
};

// One walk of a folder into an archive. Entries that cannot be read are named in errors; only a
// failure of the archive itself (the client gone) stops the walk.
class ArchiveWalk {
  public:
    ArchiveWalk(const char* rootFolder, platform::ZipWriter& writer) : root(rootFolder), zip(writer) {}

    // The entry found as data in the folder at folderPath ('\' between names, empty for the
    // root), put in the archive as entryName. False when the archive failed.
    bool addEntry(const std::u16string& folderPath, const platform::FindData& data,
                  const std::string& entryName) {
        if (isDotEntry(data.name) || isHiddenPartial(data.name))
            return true;
        // Links, devices, sockets and pipes are never followed nor read.
        if ((data.attributes & platform::FILE_ATTRIBUTE_SYSTEM) != 0)
            return true;
        std::u16string path = folderPath.empty() ? std::u16string(data.name) : folderPath + u"\\" + data.name;
        if ((data.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (!zip.addFolder(entryName, secondsSince1970(data.lastWriteTime)))
                return false;
            return addFolderContents(path, entryName + "/");
        }
        return addFile(path, entryName, data.lastWriteTime);
    }

    // Every entry of the folder at path, their names starting with prefix.
    bool addFolderContents(const std::u16string& path, const std::string& prefix) {
        BuiltPath pattern;
        if (path.empty()) {
            std::char_traits<char16_t>::copy(pattern, u"*.*", 4);
        } else if (!joinPath(pattern, path.c_str(), u"*.*")) {
            noteError(prefix, "the path is too long to be read");
            return true;
        }
        platform::FindData data;
        platform::FindHandle search = platform::findFirstFile(root, pattern, data);
        if (search == nullptr) {
            noteError(prefix, "the folder could not be read");
            return true;
        }
        bool archiveOk = true;
        do {
            if (isDotEntry(data.name))
                continue;
            std::optional<std::string> name = narrow(data.name);
            if (!name) {
                noteError(prefix + "?", "a name that is not valid text");
                continue;
            }
            archiveOk = addEntry(path, data, prefix + *name);
        } while (archiveOk && platform::findNextFile(search, data));
        platform::findClose(search);
        return archiveOk;
    }

    bool addFile(const std::u16string& path, const std::string& entryName, uint64_t lastWriteTime) {
        platform::Result<platform::FileHandle> opened = platform::openFileForReadingIn(root, path.c_str());
        if (!opened) {
            noteError(entryName, "the file vanished or could not be opened");
            return true;
        }
        platform::FileHandle file = opened.value();
        platform::Result<int64_t> size = platform::fileSizeOf(file);
        if (!size) {
            platform::closeFile(file);
            noteError(entryName, "the file could not be read");
            return true;
        }
        bool archiveOk = copyFile(file, entryName, size.value(), secondsSince1970(lastWriteTime));
        platform::closeFile(file);
        if (archiveOk)
            ++filesAdded;
        return archiveOk;
    }

    // Ends the archive, with the list of what is missing as its last entry when there is one.
    bool finish() {
        if (!errors.empty()) {
            if (!zip.addBytes(ERRORS_ENTRY_NAME, errors.data(), errors.size(), 0))
                return false;
        }
        return zip.finish().ok();
    }

    void noteError(const std::string& entryName, const char* reason) {
        errors += entryName + ": " + reason + "\n";
    }

    int32_t filesAdded = 0;

  private:
    // The entry has the size the file had when opened: a file that shrinks meanwhile is filled up
    // with zero bytes and one that grows is cut, and either is named in the errors.
    bool copyFile(platform::FileHandle file, const std::string& entryName, int64_t size, int64_t modified) {
        platform::Result<platform::ZipFileRead> added = zip.addFile(entryName, file, size, modified);
        if (!added)
            return false;
        if (added.value() == platform::ZipFileRead::EndedEarly)
            noteError(entryName, "the file shrank or failed while it was read; the rest is zero bytes");
        else if (platform::fileSizeOf(file).valueOr(size) > size)
            noteError(entryName, "the file grew while it was read; only its first bytes are here");
        return true;
    }

    const char* root;
    platform::ZipWriter& zip;
    std::string errors;
};

// The name=... values of the query, each percent-decoded; nothing when one is malformed or is not
// a plain name (empty, ".", "..", a separator or a control character).
std::optional<std::vector<std::string>> selectedNames(std::string_view query) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        std::string_view parameter =
            query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (parameter.substr(0, 5) == "name=") {
            std::optional<std::string> name = decodeRootPath(parameter.substr(5));
            if (!name || name->empty() || name->find('/') != std::string::npos)
                return std::nullopt;
            names.push_back(*name);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return names;
}

// Finds the one entry at path (never a pattern: a name holding '*' or '?' must match itself).
bool lookUpEntry(const char* root, const std::u16string& path, platform::FindData& data) {
    if (path.size() >= platform::MAX_PATH_UNITS)
        return false;
    platform::FindHandle found = platform::findFirstFile(root, path.c_str(), data);
    if (found == nullptr)
        return false;
    platform::findClose(found);
    size_t separator = path.find_last_of(u"\\/");
    std::u16string_view lastName =
        std::u16string_view(path).substr(separator == std::u16string::npos ? 0 : separator + 1);
    return lastName == data.name;
}

} // namespace

void CommandHandler::sendFolderArchive(Connection& connection, std::string_view encodedPath) {
    const bool isHead = std::strcmp(connection.method, "HEAD") == 0;
    if (!isHead && std::strcmp(connection.method, "GET") != 0)
        return sendStatusReply(connection, 405, "Only GET and HEAD read an archive.", "Allow: GET, HEAD\r\n");
    if (connection.requestLineCut)
        return sendStatusReply(connection, 400, "The URL is too long.");
    std::optional<std::string> path = decodeRootPath(encodedPath);
    const std::string_view query = urlQueryOf(connection.url);
    std::optional<std::vector<std::string>> names = selectedNames(query);
    if (!path || !names)
        return sendStatusReply(connection, 400, "The folder path or a selected name is malformed.");
    connection.tally.notePath(path->c_str());
    std::optional<std::u16string> folder = wide(path->empty() ? std::string() : *path);
    if (!folder)
        return sendStatusReply(connection, 400, "The folder path is malformed.");
    std::replace(folder->begin(), folder->end(), u'/', u'\\');
    if (!folder->empty()) {
        platform::FindData data;
        if (!lookUpEntry(rootFolder(), *folder, data) ||
            (data.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (data.attributes & platform::FILE_ATTRIBUTE_SYSTEM) != 0)
            return sendStatusReply(connection, 404, "There is no such folder.");
    }
    const size_t lastSlash = path->rfind('/');
    const std::string archiveName =
        (path->empty() ? std::string("files")
                       : path->substr(lastSlash == std::string::npos ? 0 : lastSlash + 1)) +
        ".zip";
    // No Content-Length: the size is known only at the end; the archive ends with the connection.
    std::string headers = "Content-Type: application/zip\r\nContent-Disposition: " +
                          contentDispositionValue(Disposition::Attachment, archiveName) + "\r\n";
    if (sendReplyHead(connection, 200, headers, ReplyBody::Follows) != 1 || isHead)
        return;

    {
        ConnectionSink sink(connection);
        platform::ZipWriter zip(sink, queryHasParameter(query, "deflate") ? platform::ZipCompression::Deflate
                                                                          : platform::ZipCompression::Store);
        ArchiveWalk walk(rootFolder(), zip);
        bool archiveOk = true;
        if (names->empty()) {
            archiveOk = walk.addFolderContents(*folder, "");
        } else {
            for (const std::string& name : *names) {
                std::optional<std::u16string> wideName = wide(name);
                platform::FindData data;
                if (!wideName ||
                    !lookUpEntry(rootFolder(), folder->empty() ? *wideName : *folder + u"\\" + *wideName,
                                 data)) {
                    walk.noteError(name, "not found");
                    continue;
                }
                archiveOk = walk.addEntry(*folder, data, name);
                if (!archiveOk)
                    break;
            }
        }
        if (archiveOk)
            walk.finish();
    }
    // The writer's buffers (and a deflate state) are gone: their pages go back to the system.
    platform::returnFreeMemory();
    // An archive counts as one sent file, finished or not, as a download does.
    sentFileCount.fetch_add(1, std::memory_order_relaxed);
    postFileCounterNotify(1);
}
