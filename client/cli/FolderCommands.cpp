// kelvane ls, rm, rmdir, mkdir, mv, cp and df.
#include "client/cli/CliContext.h"
#include "client/cli/HumanUnits.h"

#include <algorithm>
#include <cinttypes>
#include <ctime>

namespace kelvane::cli {

namespace {
using client::ResultWord;

// Converts the entry's last write time to local time as "YYYY-MM-DD HH:MM"; when localtime_r
// fails, the text stays "?".
std::string localTimeText(const client::FolderEntry& entry) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(entry.lastWrite());
    std::tm parts{};
    char text[32] = "?";
    if (::localtime_r(&seconds, &parts))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string unexpectedWord(uint32_t word) {
    return "the server answered with the unexpected result word " + std::to_string(word);
}

// The order of the web page: folders first, then names without regard to case, with runs of
// digits compared by their value ("a9" before "a10").
std::string nameOrderKey(const std::string& name) {
    std::string key;
    for (size_t at = 0; at < name.size();) {
        unsigned char unit = static_cast<unsigned char>(name[at]);
        if (unit >= '0' && unit <= '9') {
            size_t end = at;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9')
                ++end;
            std::string digits = name.substr(at, end - at);
            // When the run is all zeros, find_first_not_of gives npos, and the minimum keeps the
            // last digit, so "000" becomes "0".
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            key += std::string(digits.size() < 20 ? 20 - digits.size() : 0, '0') + digits;
            at = end;
        } else {
            // Only A to Z are folded; bytes outside ASCII are copied unchanged.
            key += static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit);
            ++at;
        }
    }
    return key;
}

// Computes each key once and keeps it beside its entry. The sort puts folders before files and
// then orders by key; being stable, it keeps the server's order for equal keys. The entries are
// then moved back in sorted order.
void sortLikeThePage(std::vector<client::FolderEntry>& entries) {
    std::vector<std::pair<std::string, client::FolderEntry>> keyed;
    keyed.reserve(entries.size());
    for (client::FolderEntry& entry : entries)
        keyed.emplace_back(nameOrderKey(entry.name), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isFolder() != b.second.isFolder())
            return a.second.isFolder();
        return a.first < b.first;
    });
    for (size_t index = 0; index < keyed.size(); ++index)
        entries[index] = std::move(keyed[index].second);
}

// The server lists a missing folder like an empty one; the folder above tells them apart.
bool folderExists(const CliContext& context, const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    size_t start = trimmed.find_first_not_of("\\/");
    if (start == std::string::npos)
        return true;
    trimmed.erase(0, start);
    size_t cut = trimmed.find_last_of("\\/");
    std::string parent = cut == std::string::npos ? "" : trimmed.substr(0, cut);
    std::string name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
    if (name == "." || name == "..")
        return true;
    auto above = context.client.listFolder(parent);
    if (!above.ok())
        return true;
    return std::any_of(above.value.begin(), above.value.end(), [&](const client::FolderEntry& entry) {
        return entry.isFolder() && entry.name == name;
    });
}

// Prints one line per entry: d or -, the size right-aligned in 15 columns, the local time and the
// name. ls -l and find share it.
void printEntry(const CliContext& context, const client::FolderEntry& entry) {
    std::fprintf(context.out, "%c %15" PRIu64 "  %s  %s\n", entry.isFolder() ? 'd' : '-', entry.size,
                 localTimeText(entry).c_str(), entry.name.c_str());
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// The exit status of a delete: the server answers Ok or Failed, and any other word is unexpected.
int deleteResult(const CliContext& context, const client::Outcome<client::ResultReply>& outcome,
                 const std::string& failedText) {
    if (!outcome.ok())
        return context.failOutcome(outcome);
    if (outcome.value.is(ResultWord::Ok))
        return EXIT_SUCCEEDED;
    if (outcome.value.is(ResultWord::Failed))
        return context.fail(failedText);
    return context.fail(unexpectedWord(outcome.value.word));
}
} // namespace

// folderExists costs a second request and runs only when the listing came back empty.
int runList(const CliContext& context, const CliArguments& arguments) {
    std::string path = arguments.empty() ? "" : arguments[0];
    auto outcome = context.client.listFolder(path);
    if (!outcome.ok())
        return context.failOutcome(outcome);
    if (outcome.value.empty() && !folderExists(context, path))
        return context.fail("no such folder: " + quoted(path));
    sortLikeThePage(outcome.value);
    const bool longForm = context.hasFlag("-l");
    for (const client::FolderEntry& entry : outcome.value) {
        if (longForm)
            printEntry(context, entry);
        else
            std::fprintf(context.out, "%s%s\n", entry.name.c_str(), entry.isFolder() ? "/" : "");
    }
    return EXIT_SUCCEEDED;
}

// Matches are printed as they arrive, and out is flushed after each one, so they show while a long
// search goes on.
int runFind(const CliContext& context, const CliArguments& arguments) {
    std::string path = arguments.size() > 1 ? arguments[1] : "";
    if (arguments[0].empty())
        return context.fail("give a piece of the name to find");
    auto outcome = context.client.searchNames(path, arguments[0], [&](const client::FolderEntry& match) {
        printEntry(context, match);
        std::fflush(context.out);
    });
    // A successful reply whose command id is not SearchNames comes from a server without search;
    // the id is compared only for a successful reply.
    if (outcome.ok() && outcome.header.commandId() != static_cast<int32_t>(client::Command::SearchNames))
        return context.fail("this server does not offer search");
    if (!outcome.ok())
        return context.failOutcome(outcome);
    if (!outcome.value.complete)
        return context.fail("the search reply ended before the search was finished");
    // No matches may also mean the folder is missing, which a listing of the folder above it tells
    // apart.
    if (outcome.value.matchCount == 0 && !folderExists(context, path))
        return context.fail("no such folder: " + quoted(path));
    // Each of the three bits of limitFlags adds its own note on err; the exit status stays 0.
    uint32_t limits = outcome.value.limitFlags;
    if ((limits & 1) != 0)
        std::fprintf(context.err,
                     "kelvane find: stopped at the server's limit of matches; give more of the name\n");
    if ((limits & 2) != 0)
        std::fprintf(context.err, "kelvane find: folders nested very deep were not searched\n");
    if ((limits & 4) != 0)
        std::fprintf(context.err,
                     "kelvane find: stopped after the server's limit of entries; search a deeper folder\n");
    return EXIT_SUCCEEDED;
}

int runRemoveFile(const CliContext& context, const CliArguments& arguments) {
    return deleteResult(context, context.client.deleteFile(arguments[0]),
                        "cannot delete " + quoted(arguments[0]) +
                            ": no such file, or it is a folder or protected");
}

int runRemoveFolder(const CliContext& context, const CliArguments& arguments) {
    return deleteResult(context, context.client.deleteFolder(arguments[0]),
                        "cannot delete the folder " + quoted(arguments[0]) +
                            ": no such folder, or something inside it could not be deleted");
}

// Ok is success, each of the other known words gets its own message, and any other word is
// reported with its value.
int runMakeFolder(const CliContext& context, const CliArguments& arguments) {
    auto outcome = context.client.createFolder(arguments[0]);
    if (!outcome.ok())
        return context.failOutcome(outcome);
    const std::string name = quoted(arguments[0]);
    if (outcome.value.is(ResultWord::Ok))
        return EXIT_SUCCEEDED;
    if (outcome.value.is(ResultWord::ExistsFolder))
        return context.fail(name + " already exists as a folder");
    if (outcome.value.is(ResultWord::ExistsFile))
        return context.fail(name + " already exists as a file");
    if (outcome.value.is(ResultWord::Failed))
        return context.fail("cannot create " + name + ": its parent folder is missing or protected");
    return context.fail(unexpectedWord(outcome.value.word));
}

int runMove(const CliContext& context, const CliArguments& arguments) {
    auto outcome = context.client.moveItem(arguments[0], arguments[1]);
    if (!outcome.ok())
        return context.failOutcome(outcome);
    // moved() is success, a word of 0 is the ordinary failure, and any other word is unexpected.
    if (outcome.value.moved())
        return EXIT_SUCCEEDED;
    if (outcome.value.word == 0)
        return context.fail("cannot move " + quoted(arguments[0]) + " to " + quoted(arguments[1]) +
                            ": the source is missing or the destination exists");
    return context.fail(unexpectedWord(outcome.value.word));
}

int runCopy(const CliContext& context, const CliArguments& arguments) {
    auto outcome = context.client.copyItem(arguments[0], arguments[1]);
    // A reply whose command id is not Copy, whether parsed or malformed, is taken to mean the
    // server lacks copy. This is checked before ok, so a malformed reply from such a server gets
    // that message instead of a generic error.
    if (outcome.header.commandId() != static_cast<int32_t>(client::Command::Copy) &&
        (outcome.ok() || outcome.error == client::ClientError::MalformedReply))
        return context.fail("this server does not offer copy");
    if (!outcome.ok())
        return context.failOutcome(outcome);
    if (outcome.value.moved())
        return EXIT_SUCCEEDED;
    if (outcome.value.word == 0)
        return context.fail("cannot copy " + quoted(arguments[0]) + " to " + quoted(arguments[1]) +
                            ": the source is missing, the destination exists, or not everything could be "
                            "copied (nothing was left behind)");
    return context.fail(unexpectedWord(outcome.value.word));
}

// Prints the free space twice: as an exact byte count and again through formatBytes.
int runDiskSpace(const CliContext& context, const CliArguments& arguments) {
    std::string path = arguments.empty() ? "" : arguments[0];
    auto outcome = context.client.checkDiskSpace(path);
    if (!outcome.ok())
        return context.failOutcome(outcome);
    std::fprintf(context.out, "%" PRIu64 " bytes free (%s)\n", outcome.value.freeBytes,
                 formatBytes(outcome.value.freeBytes).c_str());
    return EXIT_SUCCEEDED;
}

} // namespace kelvane::cli
