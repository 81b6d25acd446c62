// Clients that connect and send nothing, or trickle their heads in, are held by the server's gate
// and never take a worker; the gate holds at most 64 of them per address and 1,024 in all.
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A connection to the server's loopback port from the loopback address 127.0.0.source.
int connectFrom(int source, uint16_t port) {
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(source));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(port);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(handle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Whether the server has closed the connection (a read finds its end, or a reset).
bool closedByServer(int socket, int waitMilliseconds) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, waitMilliseconds) <= 0)
        return false;
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
}

class WaitingClientsTest : public ServerFixture {
  protected:
    void SetUp() override {
        // A thousand connections need more descriptors than the usual 1,024.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ServerFixture::SetUp();
        startServer();
    }
    void TearDown() override {
        for (int socket : sockets)
            ::close(socket);
        ServerFixture::TearDown();
    }
    // Waits until the server has accepted what the test opened (a command goes through the gate
    // after them).
    void expectServed(const char* what) {
        auto configuration = client(10000).getConfiguration();
        EXPECT_TRUE(configuration.ok()) << what << ": " << configuration.message;
    }
    std::vector<int> sockets;
};

TEST_F(WaitingClientsTest, SilentAndTricklingClientsHoldNoWorker) {
    for (int i = 0; i < 200; ++i) {
        sockets.push_back(connectFrom(2 + i % 20, server->port()));
        ASSERT_GE(sockets.back(), 0) << i;
    }
    std::vector<int> tricklers;
    for (int i = 0; i < 5; ++i) {
        tricklers.push_back(connectLoopback(server->port()));
        ASSERT_GE(tricklers.back(), 0);
    }
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3002\r\n";
    for (size_t sent = 0; sent < 8; ++sent) {
        for (int trickler : tricklers)
            ASSERT_TRUE(sendBytes(trickler, head.substr(sent, 1)));
        // Every command is still answered while the 205 clients wait.
        expectServed("while clients wait");
        auto listing = client(10000).listFolder("");
        EXPECT_TRUE(listing.ok()) << listing.message;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int trickler : tricklers)
        sockets.push_back(trickler);
}

TEST_F(WaitingClientsTest, TheOldestWaitingConnectionsOfOneAddressAreClosedBeyondSixtyFour) {
    for (int i = 0; i < 70; ++i) {
        sockets.push_back(connectFrom(7, server->port()));
        ASSERT_GE(sockets.back(), 0) << i;
    }
    expectServed("after 70 connections from one address");
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(closedByServer(sockets[i], i < 6 ? 2000 : 0), i < 6) << "connection " << i;
    // Another address keeps its own count.
    int other = connectFrom(8, server->port());
    ASSERT_GE(other, 0);
    sockets.push_back(other);
    expectServed("after the other address");
    EXPECT_FALSE(closedByServer(other, 0));
    EXPECT_FALSE(closedByServer(sockets[6], 0));
}

TEST_F(WaitingClientsTest, AtMostOneThousandAndTwentyFourWaitInAll) {
    // 17 addresses with 61 connections each, and the command's own connection: 1,038 waiting, 14
    // more than the gate holds.
    for (int address = 0; address < 17; ++address) {
        for (int i = 0; i < 61; ++i) {
            sockets.push_back(connectFrom(10 + address, server->port()));
            ASSERT_GE(sockets.back(), 0) << address << "/" << i;
        }
    }
    expectServed("after 1,037 connections");
    int closed = 0;
    for (size_t i = 0; i < sockets.size(); ++i) {
        bool gone = closedByServer(sockets[i], i < 14 ? 2000 : 0);
        closed += gone;
        EXPECT_EQ(gone, i < 14) << "connection " << i;
    }
    EXPECT_EQ(closed, 14);
}

TEST_F(WaitingClientsTest, AClientThatLeavesBeforeItsHeadIsCompleteIsClosedAtOnce) {
    const char* partial[] = {"", "GET / HTTP/1.1\r\n", "\x01\x02 garbage without an end"};
    for (const char* bytes : partial) {
        int socket = connectLoopback(server->port());
        ASSERT_GE(socket, 0);
        ASSERT_TRUE(sendBytes(socket, bytes));
        ::shutdown(socket, SHUT_WR);
        bool closed = false;
        EXPECT_EQ(readUntilClosed(socket, 3000, &closed), "") << bytes;
        EXPECT_TRUE(closed) << "closed, not reset: " << bytes;
        ::close(socket);
    }
}

} // namespace
