// What every kelvane command gets: the client, the standard streams, and the error report.
#pragma once

#include "client/cli/CliOptions.h"
#include "client/lib/CommandClient.h"

#include <cstdio>
#include <string>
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
int runGetWithFlags(const CliContext& context, const CliArguments& arguments, const CliFlags& flags);
int runPut(const CliContext& context, const CliArguments& arguments);
int runRemoveFile(const CliContext& context, const CliArguments& arguments);
int runRemoveFolder(const CliContext& context, const CliArguments& arguments);
int runMakeFolder(const CliContext& context, const CliArguments& arguments);
int runMove(const CliContext& context, const CliArguments& arguments);
int runCopy(const CliContext& context, const CliArguments& arguments);
int runDiskSpace(const CliContext& context, const CliArguments& arguments);

} // namespace kelvane::cli
