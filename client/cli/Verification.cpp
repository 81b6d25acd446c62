// get --verify, and the digest comparison that put --verify shares.
#include "client/cli/Verification.h"

#include "client/cli/RemotePath.h"
#include "client/lib/LocalFileHash.h"

#include <algorithm>
#include <sys/stat.h>

namespace kelvane::cli {

namespace {

// Wraps the path in double quotes so a path with spaces reads as one item in a message; quotes
// inside the path are left as they are.
std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// False both when stat fails, as for a path that does not exist, and when the path is not a
// directory, so a missing target counts as a file name.
bool isLocalFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// On failure the outcome's message is reported through failOutcome and nothing is returned; on
// success the name list is moved out of the outcome.
std::optional<std::vector<std::string>> askFeatures(const CliContext& context) {
    auto features = context.client.getFeatures();
    if (!features.ok()) {
        context.failOutcome(features);
        return std::nullopt;
    }
    return std::move(features.value);
}

bool offersFeature(const std::vector<std::string>& offered, const std::string& feature) {
    return std::find(offered.begin(), offered.end(), feature) != offered.end();
}

// Asks the server once; when asking fails, the && stops there, so only the failure from
// askFeatures is reported and not a second "does not offer".
bool requireFeature(const CliContext& context, const std::string& feature, const std::string& purpose) {
    const auto features = askFeatures(context);
    return features && requireFeature(context, *features, feature, purpose);
}

bool requireFeature(const CliContext& context, const std::vector<std::string>& offered,
                    const std::string& feature, const std::string& purpose) {
    if (offersFeature(offered, feature))
        return true;
    context.fail("this server does not offer " + purpose);
    return false;
}

// The local digest is computed first, so an unreadable local file fails without a server request.
// The digests are compared as exact text.
int verifyTransfer(const CliContext& context, const std::string& local, const std::string& remote) {
    std::string problem;
    std::optional<std::string> mine = client::localFileSha256(local, problem);
    if (!mine)
        return context.fail("cannot compute the SHA-256 of " + quoted(local) + ": " + problem);
    auto theirs = context.client.fileHash(remote);
    if (!theirs.ok())
        return context.failOutcome(theirs);
    if (!theirs.value.found())
        return context.fail("the server cannot read " + quoted(remote) + " to compute its SHA-256");
    if (theirs.value.hex != *mine)
        return context.fail("verification failed: " + quoted(local) + " has SHA-256 " + *mine + " but " +
                            quoted(remote) + " on the server has " + theirs.value.hex);
    return EXIT_SUCCEEDED;
}

int runGetCommand(const CliContext& context, const CliArguments& arguments) {
    const bool verify = context.hasFlag("--verify");
    // A folder has no one hash to compare.
    if (verify && (context.hasFlag("-r") || context.hasFlag("--zip")))
        return context.fail("--verify compares one file; it cannot be combined with -r or --zip");
    // The feature is checked before the download, so a server without hashes is refused before any
    // bytes are transferred.
    if (verify && !requireFeature(context, "hash", "file hashes (--verify)"))
        return EXIT_OPERATION_FAILED;
    int status = runGetForms(context, arguments);
    if (status != EXIT_SUCCEEDED || !verify)
        return status;
    // Where runGet stored the file.
    RemotePathParts parts = splitRemotePath(arguments[0]);
    // Mirrors where the download put the file: the second argument, or else the remote name; a
    // folder target gets the name appended, e.g. "get /docs/a.txt out" with folder out gives
    // out/a.txt.
    std::string local = arguments.size() > 1 ? arguments[1] : parts.name;
    if (isLocalFolder(local))
        local += "/" + parts.name;
    return verifyTransfer(context, local, arguments[0]);
}

} // namespace kelvane::cli
