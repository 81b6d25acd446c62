// The worker pool in-process while transfers run: restarts of busy workers, stop in the middle of
// five transfers, and the file counters under concurrent transfers. Meant for ThreadSanitizer and
// AddressSanitizer as much as for its own checks: nothing may use a released Connection.
#include "server/commands/FileCounters.h"
#include "server/net/Listener.h"
#include "server/ui/ServerApp.h"
#include "tests/support/RawExchange.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test here drives this many clients at once, and two of them wait until exactly this many
// worker slots report busy before acting.
constexpr int TRANSFERS = 5;
// 32 MiB keeps a slow reader busy: slowDownload takes at most 4096 bytes per recv and then sleeps
// 200 µs, so the sleeps alone add up to at least 8192 × 200 µs ≈ 1.6 s. The transfer is therefore
// still running when the test restarts or stops the workers.
constexpr size_t LARGE_FILE_SIZE = 32 * 1024 * 1024;

// Polls every 5 ms until the deadline. The last call after the loop gives the condition one more
// chance when the deadline passes during a sleep.
template <typename Condition>
bool eventually(Condition condition, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Builds a command request whose Content-length is the body's byte count, e.g. "small.bin\r\n"
// gives Content-length: 11.
std::string command(int number, const std::string& body) {
    return "POST / HTTP/1.1\r\nCommand-ID: " + std::to_string(number) +
           "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A download that reads slowly, so that the transfer is still running when the test acts.
void slowDownload(uint16_t port, std::atomic<bool>& ended) {
    // ended is set whether or not the connection opened, so a failed connect still shows up as a
    // finished client.
    int socket = connectLoopback(port);
    if (socket >= 0) {
        sendBytes(socket, command(3005, "large.bin\r\n"));
        char buffer[4096];
        // Reads until the server closes the connection or recv fails.
        while (::recv(socket, buffer, sizeof buffer, 0) > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::close(socket);
    }
    ended = true;
}

class TransfersUnderStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Worker state is global, so a new server starts only after every worker from an earlier
        // test has ended.
        ASSERT_TRUE(eventually([] { return runningWorkerCount() == 0; }));
        std::string large(LARGE_FILE_SIZE, 'k');
        ASSERT_TRUE(writeTextFile(workspace.file("large.bin"), large));
        ASSERT_TRUE(writeTextFile(workspace.file("small.bin"), std::string(3000, 's')));
        // Port 0 lets the system choose; the real port is read back only once every worker is
        // running.
        ASSERT_EQ(startServer(&app.dispatcher, 0), 1);
        ASSERT_TRUE(eventually([] { return runningWorkerCount() == WORKER_COUNT; }));
        port = listeningPort();
    }
    void TearDown() override {
        stopServer();
        EXPECT_TRUE(eventually([] { return runningWorkerCount() == 0; })) << "every worker ends after stop";
    }
    // A slot counts as busy while its busySince holds a nonzero value.
    int busySlots() const {
        int busy = 0;
        for (auto& slot : workerSlots)
            busy += slot.busySince.load() != 0;
        return busy;
    }

    TemporaryFolder workspace;
    ServerApp app{ServerOptions{.rootFolder = workspace.path()}};
    uint16_t port = 0;
};

} // namespace

TEST_F(TransfersUnderStopTest, CountersCountEveryTransferOfFiveAtOnce) {
    // The counters are global and keep earlier tests' transfers, so only the increase is checked.
    const int32_t sentBefore = sentFileCount.load();
    const int32_t receivedBefore = receivedFileCount.load();
    constexpr int ROUNDS = 40;
    std::vector<std::thread> clients;
    std::atomic<int> wrongReplies{0};
    for (int c = 0; c < TRANSFERS; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < ROUNDS; ++r) {
                if (replyBody(::exchange(port, command(3005, "small.bin\r\n"))) != std::string(3000, 's'))
                    ++wrongReplies;
                std::string name = "up" + std::to_string(c) + ".bin\r\n";
                // A successful upload is expected to answer with four zero bytes.
                if (replyBody(::exchange(port, command(3006, name + std::string(5000, 'u')))) !=
                    std::string(4, '\0'))
                    ++wrongReplies;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(wrongReplies.load(), 0);
    // Each of the 5 clients downloads once per round for 40 rounds: 200 sends, and as many uploads
    // received.
    EXPECT_EQ(sentFileCount.load() - sentBefore, TRANSFERS * ROUNDS);
    EXPECT_EQ(receivedFileCount.load() - receivedBefore, TRANSFERS * ROUNDS);
}

TEST_F(TransfersUnderStopTest, RestartingBusyWorkersEndsTheirTransfersAndServingGoesOn) {
    std::vector<std::thread> clients;
    std::vector<std::atomic<bool>> ended(TRANSFERS);
    for (int c = 0; c < TRANSFERS; ++c)
        clients.emplace_back(slowDownload, port, std::ref(ended[c]));
    // Waits until all five downloads hold a worker, so every restart below hits a worker in the
    // middle of a transfer.
    ASSERT_TRUE(eventually([&] { return busySlots() == TRANSFERS; }));
    // Restarts every slot, the busy ones and any idle ones.
    for (auto& slot : workerSlots)
        restartWorker(slot);
    for (std::thread& client : clients)
        client.join();
    for (auto& flag : ended)
        EXPECT_TRUE(flag.load());
    // The old workers end by themselves; the new ones serve.
    EXPECT_TRUE(eventually([] { return runningWorkerCount() == WORKER_COUNT; }));
    // A fresh download after the restarts shows that the new workers serve.
    EXPECT_EQ(replyBody(::exchange(port, command(3005, "small.bin\r\n"))), std::string(3000, 's'));
}

TEST_F(TransfersUnderStopTest, StopInTheMiddleOfFiveTransfersEndsEveryWorker) {
    std::vector<std::thread> clients;
    std::vector<std::atomic<bool>> ended(TRANSFERS);
    for (int c = 0; c < TRANSFERS; ++c)
        clients.emplace_back(slowDownload, port, std::ref(ended[c]));
    ASSERT_TRUE(eventually([&] { return busySlots() == TRANSFERS; }));
    stopServer();
    // The transfers under way may finish; new clients find no server; every worker ends.
    for (std::thread& client : clients)
        client.join();
    // Up to 60 s, since transfers already under way may run to the end of their 32 MiB before
    // their workers end.
    EXPECT_TRUE(eventually([] { return runningWorkerCount() == 0; }, 60000));
    // A negative result means nothing accepts connections on the old port any more.
    EXPECT_LT(connectLoopback(port), 0) << "the server still listens after stop";
}
