// kelvane get's other forms: --resume (a ranged read that continues a partial file), -r (a folder
// walked with the listing) and --zip (a folder saved as the server's archive).
#include "client/cli/CliContext.h"
#include "client/cli/ProgressMeter.h"
#include "client/cli/RemotePath.h"
#include "client/lib/HttpGet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace kelvane::cli {

namespace {

// Beside the local file while it arrives; the name get uses for its side file too.
constexpr char PARTIAL_SUFFIX[] = ".kelvane-part";
// The server's tag of the version the partial file holds, so that a resume never mixes versions.
constexpr char TAG_SUFFIX[] = ".kelvane-part-tag";

// Wraps text in double quotes for messages, as it stands, with nothing escaped.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// stat follows symbolic links, so a link to a folder counts as a folder. A missing path or any
// stat error gives false, and callers then treat the path as a file name to write to.
bool isLocalFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Only a regular file has a size here; a missing path or a folder gives nullopt, which callers
// turn into 0 with value_or.
std::optional<uint64_t> localSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

// Reads at most 256 bytes in a single fread. A missing or unreadable file gives the empty string,
// which runGetResume takes to mean no saved tag.
std::string readSmallFile(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t count = std::fread(buffer, 1, sizeof buffer, file);
        text.assign(buffer, count);
        std::fclose(file);
    }
    return text;
}

// Replaces the file with text and returns true only when every byte was written and fclose
// succeeded. fclose runs even after a short write. An empty text leaves an empty file.
bool writeSmallFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// True when Get Features lists the feature.
bool serverOffers(const CliContext& context, const std::string& feature, std::string& problem) {
    // The request carries no body; its reply text is read as lines, one feature per line.
    client::RawRequest request;
    request.commandId = 3100;
    request.contentLength = 0;
    auto reply = context.client.sendRaw(request);
    // problem gets the server's message or, if there is none, the description of the error. A
    // refusal is also reported through failOutcome here. The callers check context.refused, so
    // they return status 1 without reporting problem a second time.
    if (!reply.ok()) {
        problem = reply.message.empty() ? client::describeClientError(reply.error) : reply.message;
        if (reply.error == client::ClientError::Refused)
            context.failOutcome(reply);
        return false;
    }
    // For example, with reply "zip\nfile-read\n" and feature "file-read", the first line ends at 3
    // and holds "zip", and the second starts at 4 and matches. A last line without a newline is
    // taken whole through npos and ends the loop; a trailing newline ends it by reaching the size.
    // Lines must match exactly.
    size_t start = 0;
    while (start < reply.value.size()) {
        size_t end = reply.value.find('\n', start);
        if (reply.value.substr(start, end - start) == feature)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    problem = "the server does not offer " + feature;
    return false;
}

// Writes an HTTP reply's body into a file opened by open (append or replace).
struct BodyFile {
    // Null until onHead opens the file, so body bytes that arrive without a successful head make
    // write fail instead of being written.
    std::FILE* file = nullptr;
    std::string problem;
    bool write(const char* data, size_t size) {
        if (file != nullptr && std::fwrite(data, 1, size, file) == size)
            return true;
        problem = std::strerror(errno);
        return false;
    }
    // Closes at most once: file is cleared afterwards, so a second call, or a call when nothing
    // was opened, returns true.
    bool close() {
        if (file == nullptr)
            return true;
        bool closed = std::fclose(file) == 0;
        file = nullptr;
        return closed;
    }
};

// Continues a partial download across runs. The partial file and the tag file beside local carry
// the state from one run to the next. The partial takes local's place only once its size equals
// the expected total.
int runGetResume(const CliContext& context, const std::string& remote, std::string local) {
    // An empty last name leaves no file to read and nothing to name the local file after.
    RemotePathParts parts = splitRemotePath(remote);
    if (parts.name.empty())
        return context.fail(quoted(remote) + " names a folder; get --resume downloads a file");
    std::string problem;
    // Checked before anything local is touched, so against a server without file-read the partial
    // and tag files stay as they are.
    if (!serverOffers(context, "file-read", problem))
        return context.refused ? EXIT_OPERATION_FAILED : context.fail(problem);
    if (local.empty())
        local = parts.name;
    // A local folder receives the file under the remote's last name.
    if (isLocalFolder(local))
        local += "/" + parts.name;
    const std::string partial = local + PARTIAL_SUFFIX;
    const std::string tagFile = local + TAG_SUFFIX;
    const std::string savedTag = readSmallFile(tagFile);
    // Without a saved tag the partial is not used, and the download starts from byte 0. With a tag
    // it continues from the partial's size: a tag and a 1,000,000-byte partial ask for the bytes
    // from 1,000,000 on.
    uint64_t have = savedTag.empty() ? 0 : localSize(partial).value_or(0);

    std::vector<std::string> headers;
    if (have > 0) {
        // The range is served only while the file is still the version the partial holds.
        headers.push_back("Range: bytes=" + std::to_string(have) + "-");
        headers.push_back("If-Range: " + savedTag);
    }
    BodyFile body;
    std::optional<ProgressMeter> meter;
    uint64_t total = 0;
    bool alreadyWhole = false;
    auto onHead = [&](const client::HttpReplyHead& head) {
        if (head.status == 416 && have > 0) {
            // The partial may already hold the whole file.
            std::string range = head.header("Content-Range").value_or("");
            alreadyWhole = range == "bytes */" + std::to_string(have);
            return false;
        }
        if (head.status != 200 && head.status != 206)
            return false;
        // A 200 means the range was not applied: either the tag no longer matches, or no range was
        // asked for. The partial is then opened "wb" below, which truncates it.
        if (head.status == 200)
            have = 0; // a new version, or no range: start again from the first byte
        // For example, have 1,000,000 and a 206 with Content-Length 250,000 give a total of
        // 1,250,000; without Content-Length, the total equals have.
        total = have + std::strtoull(head.header("Content-Length").value_or("0").c_str(), nullptr, 10);
        std::string tag = head.header("ETag").value_or("");
        // The tag is written before the first body byte, so a download that breaks off leaves a
        // tag that matches what the partial holds. A reply without ETag stores an empty tag, which
        // the next run reads as none, so it starts again from 0.
        if (!writeSmallFile(tagFile, tag)) {
            body.problem = "cannot write " + tagFile + ": " + std::strerror(errno);
            return false;
        }
        body.file = std::fopen(partial.c_str(), have > 0 ? "ab" : "wb");
        if (body.file == nullptr) {
            body.problem = "cannot write " + partial + ": " + std::strerror(errno);
            return false;
        }
        // The meter starts at have, so the bar counts the bytes already on disk.
        meter.emplace(context.progress, parts.name, total);
        meter->advance(have);
        return true;
    };
    auto outcome =
        client::httpGet(context.client.clientOptions(), "/.kelvane/file/" + client::encodeUrlPath(remote),
                        headers, onHead, [&](const char* data, size_t size) {
                            // A failed write stops the transfer. meter is always set once a write
                            // succeeds, because the file is opened only in onHead, just before the
                            // meter is built.
                            if (!body.write(data, size))
                                return false;
                            meter->advance(size);
                            return true;
                        });
    // Closed before the checks, so the data is flushed before the partial's size is measured and
    // the file renamed.
    bool stored = body.close();
    if (meter)
        meter->finish();
    // A refusal goes through failOutcome so that runKelvane can check the password and run the
    // command again; the partial and tag stay for that run.
    if (outcome.error == client::ClientError::Refused)
        return context.failOutcome(outcome);
    // Local storage problems are reported first: a failed write also stops the transfer, and its
    // own message says more than the transfer error.
    if (!body.problem.empty() || !stored)
        return context.fail(body.problem.empty() ? "cannot store " + partial : body.problem);
    // A broken transfer keeps the partial and the tag, so running the same command again continues
    // from the bytes on disk.
    if (!outcome.ok())
        return context.fail("the download of " + quoted(remote) + " broke off: " + outcome.message +
                            "; run the same command again to continue it");
    int status = outcome.value.head.status;
    if (status == 404)
        return context.fail(quoted(remote) + " was not found on the server");
    if (!alreadyWhole && status != 200 && status != 206)
        return context.fail("the server answered " + std::to_string(status) + " for " + quoted(remote));
    // Besides a complete reply, the partial on disk must hold exactly total bytes; a partial
    // already found whole skips both checks.
    if (!alreadyWhole && (!outcome.value.complete || localSize(partial).value_or(0) != total))
        return context.fail("the download of " + quoted(remote) + " broke off after " +
                            std::to_string(localSize(partial).value_or(0)) + " of " + std::to_string(total) +
                            " bytes; run the same command again to continue it");
    // rename replaces an existing local only here, once the file is whole. The tag file is removed
    // afterwards, and a failure to remove it is ignored.
    if (std::rename(partial.c_str(), local.c_str()) != 0)
        return context.fail("cannot store the download as " + local + ": " + std::strerror(errno));
    std::remove(tagFile.c_str());
    return EXIT_SUCCEEDED;
}

// Saves a folder as the ZIP archive the server builds while sending it. The size is not known in
// advance and there is no resume, so every failure removes the partial file.
int runGetArchive(const CliContext& context, const std::string& remote, std::string local) {
    std::string problem;
    if (!serverOffers(context, "zip", problem))
        return context.refused ? EXIT_OPERATION_FAILED : context.fail(problem);
    RemotePathParts parts = splitRemotePath(remote);
    // The archive is named after the remote's last name or, when that is empty, after the last
    // name of its parent; when both are empty it is "files". ".zip" is added in every case.
    std::string name = (parts.name.empty() ? (parts.parent.empty() ? std::string("files")
                                                                   : splitRemotePath(parts.parent).name)
                                           : parts.name) +
                       ".zip";
    if (local.empty())
        local = name;
    if (isLocalFolder(local))
        local += "/" + name;
    const std::string partial = local + PARTIAL_SUFFIX;
    BodyFile body;
    std::optional<ProgressMeter> meter;
    auto onHead = [&](const client::HttpReplyHead& head) {
        // Only a 200 opens the partial file; any other status leaves body.file null.
        if (head.status != 200)
            return false;
        body.file = std::fopen(partial.c_str(), "wb");
        if (body.file == nullptr) {
            body.problem = "cannot write " + partial + ": " + std::strerror(errno);
            return false;
        }
        // The meter gets nullopt for its total, because the archive's size is known only when it
        // ends.
        meter.emplace(context.progress, name, std::nullopt);
        return true;
    };
    std::string encoded = client::encodeUrlPath(remote);
    auto outcome = client::httpGet(context.client.clientOptions(), "/.kelvane/zip/" + encoded, {}, onHead,
                                   [&](const char* data, size_t size) {
                                       if (!body.write(data, size))
                                           return false;
                                       meter->advance(size);
                                       return true;
                                   });
    bool stored = body.close();
    if (meter)
        meter->finish();
    // Unlike --resume, every failure removes the partial file, so an interrupted archive leaves
    // nothing behind.
    auto failAndClean = [&](const std::string& message) {
        std::remove(partial.c_str());
        return context.fail(message);
    };
    if (outcome.error == client::ClientError::Refused) {
        std::remove(partial.c_str());
        return context.failOutcome(outcome);
    }
    if (!body.problem.empty() || !stored)
        return failAndClean(body.problem.empty() ? "cannot store " + partial : body.problem);
    if (!outcome.ok())
        return failAndClean("the archive of " + quoted(remote) + " broke off: " + outcome.message);
    if (outcome.value.head.status == 404)
        return failAndClean(quoted(remote) + " is not a folder on the server");
    if (outcome.value.head.status != 200)
        return failAndClean("the server answered " + std::to_string(outcome.value.head.status));
    // The archive ends with the connection; its end records tell whether it arrived whole, which
    // any ZIP reader checks.
    if (std::rename(partial.c_str(), local.c_str()) != 0)
        return failAndClean("cannot store the archive as " + local + ": " + std::strerror(errno));
    return EXIT_SUCCEEDED;
}

// Downloads one listed file through Download File into a side file that takes local's place only
// when the listing's size arrived. An empty text on success, otherwise what went wrong.
std::string downloadListedFile(const CliContext& context, const std::string& remote, const std::string& local,
                               uint64_t size) {
    // Called by the recursive copy for each file; the listing's size serves as the meter's total
    // and as the minimum checked below.
    const std::string partial = local + PARTIAL_SUFFIX;
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return "cannot write " + partial + ": " + std::strerror(errno);
    ProgressMeter meter(context.progress, remote, size);
    bool writeFailed = false;
    auto outcome = context.client.downloadFile(remote, [&](const char* data, size_t count) {
        if (std::fwrite(data, 1, count, file) != count) {
            writeFailed = true;
            return false;
        }
        meter.advance(count);
        return true;
    });
    // fclose always runs, and a failed close counts as a write failure, since buffered bytes may
    // not have reached the file.
    writeFailed = std::fclose(file) != 0 || writeFailed;
    meter.finish();
    std::string problem;
    // Checked in this order: local write, transfer, size, rename. Only fewer bytes than listed is
    // a failure; more bytes, as from a file that grew since the listing, is accepted.
    if (writeFailed)
        problem = "cannot write " + partial;
    else if (!outcome.ok())
        problem = "the download of " + quoted(remote) + " broke off: " + outcome.message;
    else if (outcome.value.bytes < size)
        problem = "the download of " + quoted(remote) + " produced " + std::to_string(outcome.value.bytes) +
                  " of the " + std::to_string(size) + " bytes listed";
    else if (std::rename(partial.c_str(), local.c_str()) != 0)
        problem = "cannot store " + local + ": " + std::strerror(errno);
    // Any problem removes the partial, so a failed file leaves no side file and an existing local
    // stays as it was.
    if (!problem.empty())
        std::remove(partial.c_str());
    return problem;
}

// Copies the remote folder into the local one, depth first; counts the failures (each reported).
int copyFolder(const CliContext& context, const std::string& remote, const std::string& local,
               int& failures) {
    // The listing comes first, so a folder that cannot be listed creates nothing locally. A
    // refusal returns at once without counting a failure; runGetFolder tells that case apart by
    // context.refused.
    auto listing = context.client.listFolder(remote);
    if (!listing.ok()) {
        if (listing.error == client::ClientError::Refused)
            return context.failOutcome(listing);
        ++failures;
        context.fail("cannot list " + quoted(remote) + ": " + listing.message);
        return EXIT_OPERATION_FAILED;
    }
    // An existing entry of that name (EEXIST) is accepted, so copying into an existing folder
    // merges into it. A file of the same name inside it is replaced once its own download
    // succeeds.
    if (::mkdir(local.c_str(), 0777) != 0 && errno != EEXIST) {
        ++failures;
        return context.fail("cannot create the folder " + local + ": " + std::strerror(errno));
    }
    for (const client::FolderEntry& entry : listing.value) {
        // These names would point at local itself, at its parent or into a subfolder instead of at
        // a new entry inside local, so they are skipped and counted.
        if (entry.name == "." || entry.name == ".." || entry.name.find('/') != std::string::npos) {
            ++failures;
            context.fail("skipped the entry " + quoted(entry.name) + ": not a name a local folder can hold");
            continue;
        }
        // Remote children are joined with a backslash; under the top folder's empty path the child
        // is just its name.
        const std::string remoteChild = remote.empty() ? entry.name : remote + "\\" + entry.name;
        const std::string localChild = local + "/" + entry.name;
        if (entry.isFolder()) {
            // failures is shared by reference across the whole walk. Only a refusal stops the
            // walk; other failures in a subfolder let its siblings go on.
            if (copyFolder(context, remoteChild, localChild, failures) != EXIT_SUCCEEDED && context.refused)
                return EXIT_OPERATION_FAILED;
            continue;
        }
        std::string problem = downloadListedFile(context, remoteChild, localChild, entry.size);
        if (!problem.empty()) {
            ++failures;
            context.fail(problem);
        }
    }
    // failures counts the whole walk so far, so a folder's status also reflects failures in
    // folders copied before it.
    return failures == 0 ? EXIT_SUCCEEDED : EXIT_OPERATION_FAILED;
}

int runGetFolder(const CliContext& context, std::string remote, std::string local) {
    // Trailing separators are dropped first so that the last name, not an empty one, names the
    // local folder; when there is no last name the folder is called "files".
    while (!remote.empty() && (remote.back() == '\\' || remote.back() == '/'))
        remote.pop_back();
    RemotePathParts parts = splitRemotePath(remote);
    std::string name = parts.name.empty() ? "files" : parts.name;
    if (local.empty())
        local = name;
    else if (isLocalFolder(local))
        local += "/" + name;
    int failures = 0;
    // When the path has neither parent nor name, as when it was only separators, the empty path is
    // listed, which is the top folder.
    int status =
        copyFolder(context, parts.parent.empty() && parts.name.empty() ? "" : remote, local, failures);
    if (context.refused)
        return EXIT_OPERATION_FAILED;
    // Each entry was already reported when it failed; this adds the count, for example "3 entries
    // of "docs" could not be copied".
    if (failures > 0)
        return context.fail(std::to_string(failures) + (failures == 1 ? " entry" : " entries") + " of " +
                            quoted(remote) + " could not be copied");
    return status;
}

} // namespace

// Picks one of get's forms by switch. The booleans add up as integers, so --resume with --zip
// gives 2 and is rejected. With none of the three, the plain download runs with the original
// arguments. arguments[0] always exists, since get's minimum is 1.
int runGetForms(const CliContext& context, const CliArguments& arguments) {
    bool resume = context.hasFlag("--resume");
    bool recursive = context.hasFlag("-r");
    bool archive = context.hasFlag("--zip");
    if (resume + recursive + archive > 1)
        return context.fail("--resume, -r and --zip cannot be combined");
    std::string local = arguments.size() > 1 ? arguments[1] : "";
    if (resume)
        return runGetResume(context, arguments[0], local);
    if (recursive)
        return runGetFolder(context, arguments[0], local);
    if (archive)
        return runGetArchive(context, arguments[0], local);
    return runGet(context, arguments);
}

} // namespace kelvane::cli
