// The gate in-process: clients whose heads arrive are handed over once each, to takers on several
// threads, and closing the gate wakes every taker and frees the port.
#include "server/net/ConnectionGate.h"

#include "platform/Socket.h"
#include "tests/support/RawExchange.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Listens on port 0 so the system picks a free port, reports that port through `port`, and returns
// a started gate, or nullptr if any step fails so the caller's ASSERT stops the test.
std::unique_ptr<ConnectionGate> openGate(uint16_t& port) {
    platform::Result<platform::SocketHandle> listening = platform::createStreamSocket();
    if (!listening || !platform::bindToAnyAddress(listening.value(), 0) ||
        !platform::listenOn(listening.value(), platform::LARGEST_BACKLOG))
        return nullptr;
    port = platform::localPort(listening.value());
    auto gate = std::make_unique<ConnectionGate>(listening.value());
    if (!gate->start())
        return nullptr;
    return gate;
}

TEST(ConnectionGateTest, EveryCompleteHeadIsHandedOverOnceAcrossTakers) {
    uint16_t port = 0;
    auto gate = openGate(port);
    ASSERT_NE(gate, nullptr);
    constexpr int CLIENTS = 200;
    std::atomic<int> taken{0};
    std::mutex seenLock;
    std::multiset<std::string> seen;
    std::vector<std::thread> takers;
    // Each taker loops until takeClient returns false, which close causes; the zeroed 64-byte
    // buffer with at most 63 bytes read keeps each head NUL-terminated for insertion as a string.
    for (int t = 0; t < 4; ++t)
        takers.emplace_back([&] {
            ArrivedClient client;
            while (gate->takeClient(client)) {
                char head[64] = {};
                ::recv(client.socket, head, sizeof head - 1, 0);
                {
                    std::lock_guard guard(seenLock);
                    // A multiset keeps duplicates, so a client handed over twice counts in
                    // seen.size() but not in the std::set built from it below.
                    seen.insert(head);
                }
                ::close(client.socket);
                ++taken;
            }
        });
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            // Client thread c takes indices c, c+4, c+8 and so on, so the four threads together
            // cover 0 to 199 once each and every head is unique.
            for (int i = c; i < CLIENTS; i += 4) {
                int socket = connectLoopback(port);
                if (socket < 0)
                    continue;
                std::string head = "GET /" + std::to_string(i) + " HTTP/1.1\r\n";
                // The head arrives in two pieces; only the second completes it.
                sendBytes(socket, head);
                sendBytes(socket, "\r\n");
                // Waits up to 5000 ms for the taker's close, so a client thread moves on only
                // after its connection was taken.
                readUntilClosed(socket, 5000);
                ::close(socket);
            }
        });
    for (auto& client : clients)
        client.join();
    // Closed only after every client thread has finished, so all heads were already taken; the
    // close then makes each blocked takeClient return false.
    gate->close();
    for (auto& taker : takers)
        taker.join();
    EXPECT_EQ(taken.load(), CLIENTS);
    EXPECT_EQ(seen.size(), static_cast<size_t>(CLIENTS));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), static_cast<size_t>(CLIENTS))
        << "no client handed over twice";
}

TEST(ConnectionGateTest, ClosingWakesTakersClosesHeldClientsAndFreesThePort) {
    uint16_t port = 0;
    auto gate = openGate(port);
    ASSERT_NE(gate, nullptr);
    // This taker never gets a client, because the only one that connects sends no head; its
    // takeClient must still return when the gate closes.
    std::thread taker([&] {
        ArrivedClient client;
        EXPECT_FALSE(gate->takeClient(client));
    });
    int silent = connectLoopback(port);
    ASSERT_GE(silent, 0);
    // Polls for up to 100 rounds of 10 ms until the gate reports holding the silent client.
    for (int i = 0; i < 100 && gate->waitingCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gate->waitingCount(), 1);
    gate->close();
    taker.join();
    bool closed = false;
    readUntilClosed(silent, 2000, &closed);
    EXPECT_TRUE(closed) << "a held client is closed with the gate";
    ::close(silent);
    // The port can be listened on again at once.
    platform::Result<platform::SocketHandle> again = platform::createStreamSocket();
    ASSERT_TRUE(again.ok());
    // Binding the same port right after the close succeeds only if the gate released its listening
    // socket.
    EXPECT_TRUE(platform::bindToAnyAddress(again.value(), port).ok());
    platform::closeSocketHandle(again.value());
}

} // namespace
