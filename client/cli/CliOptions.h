// The kelvane command line: global options, the command and its arguments.
#pragma once

#include "client/lib/CommandClient.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_OPERATION_FAILED = 1;
inline constexpr int EXIT_BAD_USAGE = 2;

struct CliInvocation {
    client::ClientOptions client;
    std::string command; // empty when none was given
    std::vector<std::string> arguments;
    bool help = false; // --help was given (for the command when there is one)
    // --password: checked with the server when it refuses a command for want of a session.
    std::optional<std::string> password;
    // The command's own switches (--resume, --verify, -r), in the order given; which ones a
    // command takes is its own affair.
    std::vector<std::string> flags;
};

struct CliParse {
    bool ok = false;
    std::string problem; // what is wrong with the command line, when not ok
    CliInvocation invocation;
};

// Options may stand anywhere before "--": --host HOST, --port N, --timeout SECONDS, --password TEXT
// (each also as --name=value) and --help or -h; the switches of COMMAND_FLAGS are collected as flags.
// The first other word is the command, the rest its arguments.
// The switches that commands may take: --resume, --verify, -r (also as --recursive), --zip, -l.
bool isCommandFlag(const std::string& word);

CliParse parseCommandLine(const std::vector<std::string>& words);

} // namespace kelvane::cli
