// Runs the kelvane command line with temporary files for its output and an empty input.
#include "tests/client/CliRun.h"

#include "client/cli/CommandTable.h"

#include <cstdio>

namespace kelvane::cli::testing {
namespace {

std::string readStream(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, count);
    std::fclose(stream);
    return text;
}

} // namespace

CliRun runCli(const std::vector<std::string>& words) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    int status = runKelvane(words, out, err, in);
    std::fclose(in);
    return {status, readStream(out), readStream(err)};
}

} // namespace kelvane::cli::testing
