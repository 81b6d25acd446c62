// What every kelvane command gets: the client, the standard streams, and the error report.
#pragma once

#include "client/cli/CliOptions.h"
#include "client/lib/CommandClient.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

struct CliContext {
    const client::CommandClient& client;
    std::string commandName;
    std::FILE* out;
    std::FILE* err;
    std::FILE* in;
    std::FILE* progress; // null when no progress is to be shown
    bool inputIsTerminal = false;
    // While set, a command the server refuses (it wants a password check first) is not reported:
    // refused is set instead, and the program checks the password and runs the command again.
    bool quietWhenRefused = false;
    mutable bool refused = false;
    mutable std::string refusal; // the server's reason
    // The command's switches as given (see CliInvocation::flags).
    std::vector<std::string> flags;

    bool hasFlag(std::string_view flag) const {
        for (const std::string& given : flags)
            if (given == flag)
                return true;
        return false;
    }

    // Prints "kelvane COMMAND: message" on standard error; returns EXIT_OPERATION_FAILED.
    int fail(const std::string& message) const {
        std::fprintf(err, "kelvane %s: %s\n", commandName.c_str(), message.c_str());
        return EXIT_OPERATION_FAILED;
    }
    // The same for an outcome that did not reach the protocol's answer.
    template <typename T>
    int failOutcome(const client::Outcome<T>& outcome) const {
        if (outcome.error == client::ClientError::Refused && quietWhenRefused) {
            refused = true;
            refusal = outcome.message;
            return EXIT_OPERATION_FAILED;
        }
        return fail(outcome.message.empty() ? client::describeClientError(outcome.error) : outcome.message);
    }
};

using CliArguments = std::vector<std::string>;

int runConfig(const CliContext& context, const CliArguments& arguments);
int runCheckPassword(const CliContext& context, const CliArguments& arguments);
int runList(const CliContext& context, const CliArguments& arguments);
int runFind(const CliContext& context, const CliArguments& arguments);
int runGet(const CliContext& context, const CliArguments& arguments);
// get with --resume, -r or --zip (DownloadCommands.cpp); without one of them, runGet.
int runGetForms(const CliContext& context, const CliArguments& arguments);
int runPut(const CliContext& context, const CliArguments& arguments);
// put with its switches: -r uploads a folder, --resume goes on where an earlier upload stopped,
// --verify compares the server's SHA-256 with the local file's (see PutCommands.cpp).
int runPutCommand(const CliContext& context, const CliArguments& arguments);
// get with --verify (see Verification.cpp).
int runGetCommand(const CliContext& context, const CliArguments& arguments);
int runRemoveFile(const CliContext& context, const CliArguments& arguments);
int runRemoveFolder(const CliContext& context, const CliArguments& arguments);
int runMakeFolder(const CliContext& context, const CliArguments& arguments);
int runMove(const CliContext& context, const CliArguments& arguments);
int runCopy(const CliContext& context, const CliArguments& arguments);
int runDiskSpace(const CliContext& context, const CliArguments& arguments);

} // namespace kelvane::cli
