// Upload From under concurrency: a partial file held by one upload turns a second client away,
// and two clients racing under one key leave one whole file, never a mixed one.
#include "server/commands/ResumableUpload.h"
#include "tests/commands/CommandRig.h"
#include "tests/commands/ResumableUploadRequests.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One client holds a partial file open. While it does, a second client is refused at offset 0 and
// even at the held offset of 100,000. Once the first client times out, it reports 100,000 held,
// and a resume from there completes the original content.
TEST(ResumableUploadTest, AHeldPartialFileTurnsAwayASecondClient) {
    CommandRig rig(1500);
    const size_t total = 200000;
    const std::string content = pattern(total, 11);
    // The first client sends half and then stalls until its time-out.
    ClientScript stalled = uploadFrom("same.bin", total, "k", 0, content.substr(0, 100000));
    stalled.closeAfterSending = false;
    Answer first;
    std::thread firstClient([&] { first = answerOf(rig.run(&CommandHandler::uploadFrom, stalled)); });
    // Polls up to 200 times, 5 ms apart, for a single hidden file of exactly 100,000 bytes, so the
    // second client arrives while the first is holding its half. If the poll runs out, the test
    // goes on regardless.
    for (int wait = 0; wait < 200; ++wait) {
        auto names = hiddenFiles(rig.root());
        if (names.size() == 1 && fs::file_size(rig.inRoot(names[0])) == 100000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (size_t offset : {size_t{0}, size_t{100000}}) {
        Answer second =
            answerOf(rig.run(&CommandHandler::uploadFrom,
                             uploadFrom("same.bin", total, "k", offset, pattern(total - offset, 99))));
        EXPECT_EQ(second.result, UPLOAD_WRONG_OFFSET) << offset;
    }
    firstClient.join();
    EXPECT_EQ(first.result, UPLOAD_INTERRUPTED);
    EXPECT_EQ(first.held, 100000);
    Answer resumed = answerOf(rig.run(&CommandHandler::uploadFrom,
                                      uploadFrom("same.bin", total, "k", 100000, content.substr(100000))));
    EXPECT_EQ(resumed.result, UPLOAD_OK);
    EXPECT_TRUE(readTextFile(rig.inRoot("same.bin")) == content);
}

// Twelve rounds, each with two clients sending different contents under the same name, size and
// key from offset 0. Each answer must be OK or WRONG_OFFSET, at least one must win, and the target
// must equal one client's content whole. No hidden file may remain after the round.
TEST(ResumableUploadTest, RacingClientsUnderOneKeyLeaveOneWholeFile) {
    CommandRig rig;
    const size_t total = 400000;
    const std::string contents[2] = {pattern(total, 21), pattern(total, 22)};
    for (int round = 0; round < 12; ++round) {
        Answer answers[2];
        std::thread clients[2];
        for (int i = 0; i < 2; ++i)
            clients[i] = std::thread([&, i] {
                answers[i] = answerOf(
                    rig.run(&CommandHandler::uploadFrom, uploadFrom("race.bin", total, "k", 0, contents[i])));
            });
        for (std::thread& client : clients)
            client.join();
        int wins = 0;
        for (const Answer& answer : answers) {
            EXPECT_TRUE(answer.result == UPLOAD_OK || answer.result == UPLOAD_WRONG_OFFSET) << round;
            wins += answer.result == UPLOAD_OK ? 1 : 0;
        }
        EXPECT_GE(wins, 1) << round;
        const std::string result = readTextFile(rig.inRoot("race.bin"));
        EXPECT_TRUE(result == contents[0] || result == contents[1]) << "round " << round << ": a mixed file";
        EXPECT_TRUE(hiddenFiles(rig.root()).empty()) << round;
    }
}

} // namespace
