// put with its switches: folders (-r), uploads that go on after a break (--resume), --verify.
#include "client/cli/CliContext.h"
#include "client/cli/ProgressMeter.h"
#include "client/cli/RemotePath.h"
#include "client/cli/UploadGroup.h"
#include "client/cli/Verification.h"
#include "client/lib/FileStreams.h"
#include "client/lib/UploadKey.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kelvane::cli {

namespace {

// A resumable upload asks again this many times when the server's bytes changed under it or the
// connection broke, pausing a little longer each time.
constexpr int RESUME_ATTEMPTS = 4;

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

struct PutSwitches {
    bool resume = false;
    bool verify = false;
};

// Only these errors count as a broken connection, which putResumable retries; any other error ends
// the upload at once.
bool connectionBroke(client::ClientError error) {
    return error == client::ClientError::SendFailed || error == client::ClientError::ReceiveFailed ||
           error == client::ClientError::TimedOut || error == client::ClientError::NoReply ||
           error == client::ClientError::ConnectFailed;
}

// Uploads local as remote through Upload State and Upload From, going on from the bytes the server
// already holds.
int putResumable(const CliContext& context, const std::string& local, const std::string& remote) {
    // The file is opened once and kept across all attempts; each attempt seeks it to the offset
    // the server reports.
    client::InputFile file;
    if (!file.open(local))
        return context.fail(file.problem());
    const uint64_t size = file.size();
    // The key comes from the base name, size and modification time, and the same key goes with
    // every Upload State and Upload From of this file.
    const std::string key = client::uploadKeyOf(localBaseName(local), size, file.modifiedNanoseconds());
    std::string lastProblem;
    for (int attempt = 0; attempt < RESUME_ATTEMPTS; ++attempt) {
        // The first attempt does not wait; later ones wait 250 << attempt ms, that is 500, 1000
        // and 2000 ms.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250 << attempt));
        auto state = context.client.uploadState(remote, size, key);
        if (!state.ok()) {
            // Errors that are not connection breaks are reported at once and not retried.
            if (!connectionBroke(state.error))
                return context.failOutcome(state);
            lastProblem = state.message;
            continue;
        }
        if (state.value.is(client::UploadResult::Failed))
            return context.fail("the server could not store " + quoted(remote) +
                                ": its folder is missing or the file cannot be written");
        // If the server holds more bytes than the local file has, its partial file cannot be a
        // prefix of this one, so the upload starts again from byte 0.
        uint64_t offset = state.value.held <= size ? state.value.held : 0;
        if (offset > 0)
            std::fprintf(context.err, "kelvane put: going on from byte %llu of %llu of %s\n",
                         static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                         localBaseName(local).c_str());
        // The seek is needed on every attempt, because reads in an earlier attempt left the file
        // position elsewhere.
        if (!file.seek(offset))
            return context.fail(file.problem());
        // Each attempt gets a new meter, started at the bytes already held so that the percentage
        // counts them; its rate counts them as well.
        ProgressMeter meter(context.progress, localBaseName(local), size);
        meter.advance(offset);
        auto outcome =
            context.client.uploadFrom(remote, size, key, offset, [&](char* buffer, size_t capacity) {
                int64_t count = file.read(buffer, capacity);
                if (count > 0)
                    meter.advance(static_cast<uint64_t>(count));
                return count;
            });
        meter.finish();
        // A local read failure is not retried, since reading again would fail the same way; the
        // message uses the file's own problem text.
        if (outcome.error == client::ClientError::LocalFailure)
            return context.fail(quoted(local) + " could not be read to its end (" + file.problem() +
                                "); the server keeps the bytes it received");
        // These errors are reported as they are and end the upload without another attempt.
        if (outcome.error == client::ClientError::Refused ||
            outcome.error == client::ClientError::BadArgument ||
            outcome.error == client::ClientError::MalformedReply ||
            outcome.error == client::ClientError::ShortReply)
            return context.failOutcome(outcome);
        if (outcome.ok() && outcome.value.is(client::UploadResult::Ok))
            return EXIT_SUCCEEDED;
        if (outcome.ok() && outcome.value.is(client::UploadResult::Failed))
            return context.fail("the server could not store " + quoted(remote) + " (a write failed)");
        // A break, or the server's bytes changed meanwhile: ask again.
        lastProblem = outcome.ok() ? "the server's partial file changed meanwhile" : outcome.message;
    }
    // This is reached only after all RESUME_ATTEMPTS attempts ended in a break or a changed
    // partial file.
    return context.fail("the upload of " + quoted(local) + " broke off: " + lastProblem +
                        "; the server keeps what it received, and the same put --resume goes on from there");
}

// Verification runs only after a successful upload. The plain path passes the full remote name
// through runPut, which still appends the local base name if that name names a folder.
int putOneFile(const CliContext& context, const PutSwitches& switches, const std::string& local,
               const std::string& remote) {
    int status = EXIT_SUCCEEDED;
    if (switches.resume) {
        status = putResumable(context, local, remote);
    } else {
        CliArguments plain{local, remote};
        status = runPut(context, plain);
    }
    if (status != EXIT_SUCCEEDED || !switches.verify)
        return status;
    return verifyTransfer(context, local, remote);
}

// stat follows symbolic links, so a link to a folder counts as a folder here, unlike the lstat in
// the folder walk.
bool isLocalFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates the remote folder; one that exists already is used as it is.
bool makeRemoteFolder(const CliContext& context, const std::string& remote) {
    auto outcome = context.client.createFolder(remote);
    if (!outcome.ok()) {
        context.failOutcome(outcome);
        return false;
    }
    // An existing folder counts as success, so put -r into a tree that is already there goes on
    // into it.
    if (outcome.value.is(client::ResultWord::Ok) || outcome.value.is(client::ResultWord::ExistsFolder))
        return true;
    // Any result word other than ExistsFile is reported as a missing or unwritable parent.
    context.fail(outcome.value.is(client::ResultWord::ExistsFile)
                     ? "cannot create the folder " + quoted(remote) + ": a file has that name"
                     : "cannot create the folder " + quoted(remote) +
                           ": its parent is missing or not writable");
    return false;
}

// files counts each regular file met, whether or not it uploaded; failures counts each entry that
// could not be uploaded, including folders that could not be read or created.
struct FolderTally {
    size_t files = 0;
    size_t failures = 0;
};

// Uploads the entries of the local folder into the remote folder (which exists), folders first
// created, in name order. A file that fails is reported and the walk goes on; a folder that
// cannot be created or read is reported and skipped. With a group, small files are gathered into
// it (and leave as it fills, into folders already made); without one, each file leaves at once.
void putFolderContents(const CliContext& context, const PutSwitches& switches, const std::string& local,
                       const std::string& remote, FolderTally& tally, UploadGroup* group) {
    DIR* folder = ::opendir(local.c_str());
    if (folder == nullptr) {
        context.fail("cannot read the folder " + quoted(local) + ": " + std::strerror(errno));
        ++tally.failures;
        return;
    }
    std::vector<std::string> names;
    // readdir returns entries in no set order; the sort below gives the name order.
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string localPath = local + "/" + name;
        // Local paths are joined with "/" and remote paths with a backslash.
        const std::string remotePath = remote + "\\" + name;
        struct stat status {};
        // lstat does not follow symbolic links, so a link falls into the skipped branch below.
        if (::lstat(localPath.c_str(), &status) != 0) {
            context.fail("cannot examine " + quoted(localPath) + ": " + std::strerror(errno));
            ++tally.failures;
        } else if (S_ISDIR(status.st_mode)) {
            // Recursion goes as deep as the folder tree; a folder that cannot be created skips its
            // whole subtree and counts as one failure.
            if (makeRemoteFolder(context, remotePath))
                putFolderContents(context, switches, localPath, remotePath, tally, group);
            else
                ++tally.failures;
        } else if (S_ISREG(status.st_mode)) {
            ++tally.files;
            const auto size = static_cast<uint64_t>(status.st_size);
            // Files the group does not take are uploaded alone at once, even while grouping.
            if (group != nullptr && UploadGroup::takes(size))
                group->add(localPath, remotePath, size);
            else if (putOneFile(context, switches, localPath, remotePath) != EXIT_SUCCEEDED)
                ++tally.failures;
        } else {
            // Skipped entries are reported but not counted as failures.
            std::fprintf(context.err, "kelvane put: skipped %s: not a regular file or folder\n",
                         quoted(localPath).c_str());
        }
    }
}

std::string withoutTrailingSeparators(std::string path) {
    // Trailing '/' are removed but a lone "/" stays: "dir//" becomes "dir".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int putFolder(const CliContext& context, const PutSwitches& switches, const std::string& localArgument,
              std::string remote, std::optional<std::vector<std::string>> features) {
    const std::string local = withoutTrailingSeparators(localArgument);
    // This local check runs before any contact with the server.
    if (!isLocalFolder(local))
        return context.fail(quoted(localArgument) + " is not a folder; put -r uploads a folder");
    // When remote names a folder, the local folder's base name is appended, so the new folder is
    // created inside it.
    if (namesFolder(remote))
        remote += localBaseName(local);
    if (remote.empty())
        return context.fail("give the name of the folder to create on the server");
    // Features are asked here only when runPutCommand had no switch that needed them first.
    if (!features) {
        features = askFeatures(context);
        if (!features)
            return EXIT_OPERATION_FAILED;
    }
    if (!makeRemoteFolder(context, remote))
        return EXIT_OPERATION_FAILED;
    FolderTally tally;
    // A server without Upload Files (an older one) gets every file on its own.
    UploadGroup group(
        context,
        [&](const std::string& file, const std::string& target) {
            return putOneFile(context, switches, file, target) == EXIT_SUCCEEDED;
        },
        [&](const std::string& file, const std::string& target) {
            return !switches.verify || verifyTransfer(context, file, target) == EXIT_SUCCEEDED;
        });
    // Grouping needs the server to offer "upload-files"; otherwise the walk gets nullptr and each
    // file leaves at once.
    const bool grouped = offersFeature(*features, "upload-files");
    putFolderContents(context, switches, local, remote, tally, grouped ? &group : nullptr);
    // send runs after the walk so that files still gathered in the group leave too; its failures
    // are added to the walk's.
    group.send();
    tally.failures += group.failures();
    if (tally.failures > 0)
        return context.fail(std::to_string(tally.failures) +
                            " of the folder's entries could not be uploaded");
    return EXIT_SUCCEEDED;
}

} // namespace

int runPutCommand(const CliContext& context, const CliArguments& arguments) {
    PutSwitches switches{context.hasFlag("--resume"), context.hasFlag("--verify")};
    // Get Features is asked once; put -r asks it itself, after its local checks, when no switch
    // needed it first.
    std::optional<std::vector<std::string>> features;
    // Features are asked before any local check only when a switch depends on them; requireFeature
    // then reports a missing one.
    if (switches.resume || switches.verify) {
        features = askFeatures(context);
        if (!features)
            return EXIT_OPERATION_FAILED;
    }
    if (switches.resume &&
        !requireFeature(context, *features, "resume-upload", "resumable uploads (--resume)"))
        return EXIT_OPERATION_FAILED;
    if (switches.verify && !requireFeature(context, *features, "hash", "file hashes (--verify)"))
        return EXIT_OPERATION_FAILED;
    // -r hands the features, possibly still empty, on to putFolder.
    if (context.hasFlag("-r"))
        return putFolder(context, switches, arguments[0], arguments[1], std::move(features));
    // A single-file put refuses a local folder instead of reading it as a file.
    if (isLocalFolder(arguments[0]))
        return context.fail(quoted(arguments[0]) + " is a folder; put -r uploads a folder");
    std::string remote = arguments[1];
    // A remote folder name gets the local base name appended, as runPut also does.
    if (namesFolder(remote))
        remote += localBaseName(arguments[0]);
    return putOneFile(context, switches, arguments[0], remote);
}

} // namespace kelvane::cli
