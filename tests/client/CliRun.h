// Runs the kelvane command line in the test process and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace kelvane::cli::testing {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// The words as typed after "kelvane"; standard input is empty.
CliRun runCli(const std::vector<std::string>& words);

} // namespace kelvane::cli::testing
