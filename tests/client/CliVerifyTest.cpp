// kelvane put and get with --verify and --resume against scripted servers: a digest that differs,
// and servers that do not offer what the switch needs.
#include "client/cli/CommandTable.h"
#include "tests/client/CliRun.h"
#include "tests/client/FakeServer.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kelvane::cli;
using kelvane::cli::testing::CliRun;
using kelvane::cli::testing::runCli;

namespace {

// Answers each request by its Command-ID: the features listed, the upload stored, and a SHA-256
// that is not the local file's.
void answer(int socket, const std::string& features) {
    // Reads and discards the body when a Content-Length is given. A command not listed below gets
    // no reply bytes at all.
    std::string head = readRequestHead(socket);
    size_t at = head.find("Content-Length: ");
    if (at != std::string::npos)
        readBytes(socket, std::stoul(head.substr(at + 16)));
    if (head.find("Command-ID: 3100") != std::string::npos)
        writeBytes(socket, replyHeader(3100) + features);
    else if (head.find("Command-ID: 3006") != std::string::npos)
        writeBytes(socket, replyHeader(0) + word(0));
    else if (head.find("Command-ID: 3104") != std::string::npos)
        writeBytes(socket, replyHeader(3104) + word(0) + std::string(64, 'a'));
}

} // namespace

TEST(KelvaneCliSwitches, VerifyReportsADigestThatDiffers) {
    char folder[] = "/tmp/kelvane-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string local = std::string(folder) + "/f.bin";
    { std::ofstream(local) << "content"; }
    // Three requests are served: the features, the 3006 upload and the 3104 digest request.
    FakeServer server([](int socket) { answer(socket, "hash\nresume-upload\n"); }, 3);
    CliRun run = runCli({"--port", std::to_string(server.port()), "put", "--verify", local, "f.bin"});
    // The upload itself is stored, so only the differing digest makes the run fail.
    EXPECT_EQ(run.status, EXIT_OPERATION_FAILED);
    // The local SHA-256 of "content".
    EXPECT_NE(
        run.err.find("verification failed: \"" + local +
                     "\" has SHA-256 ed7002b439e9ac845f22357d822bac1444730fbdb6016d3ec9432297b9ec9f73 but "
                     "\"f.bin\" on the server has " +
                     std::string(64, 'a')),
        std::string::npos)
        << run.err;
    std::remove(local.c_str());
    ::rmdir(folder);
}

TEST(KelvaneCliSwitches, ASwitchThatTheServerDoesNotOfferIsReported) {
    struct Case {
        std::vector<std::string> words;
        std::string features;
        const char* message;
    };
    // --verify needs hash in the features, and --resume needs resume-upload. Each row leaves out
    // the one feature its switch needs, or offers nothing at all.
    const Case cases[] = {
        {{"put", "--verify", "/etc/hostname", "x"}, "resume-upload\n", "does not offer file hashes"},
        {{"get", "--verify", "x", "/tmp/never-written"}, "", "does not offer file hashes"},
        {{"put", "--resume", "/etc/hostname", "x"}, "hash\n", "does not offer resumable uploads"},
    };
    for (const Case& test : cases) {
        FakeServer server([&](int socket) { answer(socket, test.features); });
        std::vector<std::string> words{"--port", std::to_string(server.port())};
        // The port option goes before the case's command words.
        words.insert(words.end(), test.words.begin(), test.words.end());
        CliRun run = runCli(words);
        EXPECT_EQ(run.status, EXIT_OPERATION_FAILED) << test.message;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    }
}
