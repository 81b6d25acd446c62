// Search Names (3101): walks the folders below the requested one and streams the matching names.
#include "server/commands/NameSearch.h"

#include "server/commands/CommandHandler.h"
#include "server/commands/CommandPaths.h"
#include "server/commands/FolderListing.h"
#include "server/http/TextConversion.h"
#include "server/net/Connection.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A folder waiting on the walk's stack; depth is 0 for the requested folder and one more for each
// level below it.
struct PendingFolder {
    std::u16string path;     // as given to the file system: the requested folder and the names below
    std::u16string relative; // below the requested folder, as reported to the client
    int32_t depth;
};

// Only 'A' to 'Z' are lowered, e.g. u'Q' becomes u'q'; every other unit, non-ASCII ones included,
// is kept as it is.
char16_t foldAscii(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

std::u16string folded(const char16_t* text) {
    std::u16string result;
    for (; *text != u'\0'; ++text)
        result += foldAscii(*text);
    return result;
}

bool isWalkable(const platform::FindData& entry) {
    if ((entry.attributes & (platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM)) != 0)
        return false;
    return std::char_traits<char16_t>::compare(entry.name, u".", 2) != 0 &&
           std::char_traits<char16_t>::compare(entry.name, u"..", 3) != 0;
}

// Example: below(u"", u"a.txt") gives "a.txt" and below(u"Docs", u"a.txt") gives "Docs\a.txt"; it
// builds both the file-system path and the reported path.
std::u16string below(const std::u16string& folder, const char16_t* name) {
    return folder.empty() ? std::u16string(name) : folder + u'\\' + name;
}

// The counters and flags span the whole walk, across every folder searched.
class NameWalk {
  public:
    NameWalk(Connection& client, const char* rootFolder, std::u16string folded)
        : connection(client), root(rootFolder), wanted(std::move(folded)) {}

    // Walks from start; false when the client went away (nothing more is sent then).
    bool run(const std::u16string& start) {
        // Used as a stack: taking from the back searches the folder found last first, so the walk
        // goes depth first.
        std::vector<PendingFolder> pending{{start, u"", 0}};
        while (!pending.empty()) {
            PendingFolder folder = std::move(pending.back());
            pending.pop_back();
            if (!searchFolder(folder, pending))
                return false;
            // Only the match and entry limits stop the walk; the depth limit just skips the deeper
            // folders.
            if ((flags & (SEARCH_HIT_MATCH_LIMIT | SEARCH_HIT_ENTRY_LIMIT)) != 0)
                break;
        }
        return finish();
    }

    // Also called alone by searchNames, giving an end record with zero folders and no flags.
    bool finish() {
        return sendNews(SEARCH_RECORD_END, foldersSearched, flags) && connection.flushReply() == 1;
    }

  private:
    // A folder whose pattern does not fit or whose search does not open returns true, so the walk
    // goes on; false means a send or flush failed.
    bool searchFolder(const PendingFolder& folder, std::vector<PendingFolder>& pending) {
        BuiltPath pattern;
        if (folder.path.empty())
            std::char_traits<char16_t>::copy(pattern, u"*.*", 4);
        else if (!joinPath(pattern, folder.path.c_str(), u"*.*"))
            return true;
        platform::FindData entry;
        platform::FindHandle search = platform::findFirstFile(root, pattern, entry);
        if (search == nullptr)
            return true;
        // Only folders whose search opened are counted.
        ++foldersSearched;
        bool going = true;
        uint32_t matchesBefore = matches;
        do {
            // continue in a do-while jumps to the condition, so a skipped entry still moves on to
            // the next one.
            if (!isWalkable(entry))
                continue;
            // The entry that reaches the limit is still handled; the check at the loop's end then
            // breaks.
            if (++entriesSeen >= SEARCH_MAX_ENTRIES)
                flags |= SEARCH_HIT_ENTRY_LIMIT;
            std::u16string relative = below(folder.relative, entry.name);
            bool isFolder = (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (isFolder) {
                // Example: a subfolder found at depth 31 would be depth 32, so it is not pushed
                // and the depth flag is set.
                if (folder.depth + 1 < SEARCH_MAX_DEPTH)
                    pending.push_back({below(folder.path, entry.name), relative, folder.depth + 1});
                else
                    flags |= SEARCH_HIT_DEPTH_LIMIT;
            }
            // A folder is tested as well, so it can be reported and also pushed for searching.
            if (folded(entry.name).find(wanted) != std::u16string::npos) {
                going = sendMatch(relative, entry);
                // A match that sendMatch skips still counts toward the limit.
                if (++matches >= SEARCH_MAX_MATCHES)
                    flags |= SEARCH_HIT_MATCH_LIMIT;
            }
            // Sent when entriesSeen reaches 2048, 4096 and so on, and flushed, so a closed
            // connection shows up even where nothing matches.
            if (going && entriesSeen % SEARCH_PROGRESS_EVERY == 0)
                going = sendProgress();
            if ((flags & (SEARCH_HIT_MATCH_LIMIT | SEARCH_HIT_ENTRY_LIMIT)) != 0)
                break;
        } while (going && platform::findNextFile(search, entry));
        platform::findClose(search);
        // Matches leave as soon as their folder is done, so that the client shows them while the
        // walk goes on.
        if (going && matches != matchesBefore)
            going = connection.flushReply() == 1;
        return going;
    }

    // The record is a copy whose name becomes the relative path; a path that does not fit the name
    // is skipped with true, so the walk goes on.
    bool sendMatch(const std::u16string& relative, const platform::FindData& entry) {
        platform::FindData record = entry;
        if (relative.size() + 1 > platform::MAX_PATH_UNITS)
            return true;
        std::char_traits<char16_t>::copy(record.name, relative.c_str(), relative.size() + 1);
        return sendFolderEntry(connection, record) == 1;
    }

    bool sendProgress() {
        return sendNews(SEARCH_RECORD_PROGRESS, foldersSearched, 0) && connection.flushReply() == 1;
    }

    // An empty text (the NUL alone) followed by five words gives this record the same shape as a
    // match record.
    bool sendNews(uint32_t kind, uint32_t first, uint32_t second) {
        const char nul = '\0';
        return connection.sendAll(&nul, 1) == 1 && connection.sendWord(kind) == 4 &&
               connection.sendWord(first) == 4 && connection.sendWord(second) == 4 &&
               connection.sendWord(0) == 4 && connection.sendWord(0) == 4;
    }

    Connection& connection;
    const char* root;
    std::u16string wanted;
    uint32_t foldersSearched = 0;
    uint32_t matches = 0;
    uint32_t entriesSeen = 0;
    uint32_t flags = 0;
};

} // namespace

void CommandHandler::searchNames(Connection& connection) {
    PathLine folder;
    PathLine text;
    if (!readPathLine(connection, folder) || !readPathLine(connection, text))
        return;
    // The header goes first, so a reply whose header went out ends with the end record unless a
    // send fails.
    if (connection.writeResponseHeader(200, CMD_SEARCH_NAMES, 0) < 0)
        return;
    std::unique_ptr<char16_t[]> start = toWidePath(folder);
    std::unique_ptr<char16_t[]> wanted = toWidePath(text);
    // A text that does not convert gives an empty folded text; the walk is not run then.
    NameWalk walk(connection, rootFolder(), wanted ? folded(wanted.get()) : std::u16string());
    if (!start || !wanted || wanted[0] == u'\0') {
        // Nothing to look for, or a path that does not convert: the end record alone.
        walk.finish();
        return;
    }
    // Separators at either end add nothing: "\Docs\" is the folder Docs below the root.
    std::u16string path = start.get();
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/'))
        path.pop_back();
    while (!path.empty() && (path.front() == u'\\' || path.front() == u'/'))
        path.erase(0, 1);
    // A false result needs no handling: the client is gone and nothing more can be sent.
    walk.run(path);
}
