// Request heads that are too long, too many lines, too slow or too large never reach a command and
// never keep the server's memory.
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class LimitsTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        startServer();
    }

    // The server's resident memory in KiB.
    long residentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(server->pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }
};

// An upload of a file named by name, so that a dispatched request leaves a trace; the head holds
// the given extra header lines before its empty line.
std::string uploadWithHead(const std::string& extraLines, const std::string& name) {
    std::string body = name + "\r\nabc";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3006\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraLines + "\r\n" + body;
}

std::string headerLines(int count, size_t valueLength = 1) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": " + std::string(valueLength, 'v') + "\r\n";
    return lines;
}

// Header lines that bring the head (request line to empty line) to exactly size bytes.
std::string headOfSize(size_t size) {
    const std::string start = uploadWithHead("", "up0.txt"); // the names the test uses have 7 characters
    size_t headWithoutExtra = start.find("\r\n\r\n") + 4;
    std::string extra;
    size_t left = size - headWithoutExtra;
    while (left > 0) {
        // "F: " and CR LF around a value of at most 900 bytes, the last line taking what is left.
        size_t line = std::min<size_t>(left, 905);
        if (left > line && left - line < 6)
            line = left - 6;
        extra += "F: " + std::string(line - 5, 'f') + "\r\n";
        left -= line;
    }
    return extra;
}

TEST_F(LimitsTest, HeadsWithinTheLimitsAreServedAndLargerOnesClosedWithNothingDone) {
    struct Case {
        const char* label;
        std::string extraLines;
        bool served;
    };
    const Case cases[] = {
        // The request's own three header lines count: 97 more make 100.
        {"100 header lines", headerLines(97), true},
        {"101 header lines", headerLines(98), false},
        {"a head of 16,384 bytes", headOfSize(16384), true},
        {"a head of 16,385 bytes", headOfSize(16385), false},
        {"one header line of 1.9 MB", "X-Big: " + std::string(1900000, 'b') + "\r\n", false},
    };
    int round = 0;
    for (const Case& test : cases) {
        std::string name = "up" + std::to_string(round++) + ".txt";
        bool closed = false;
        std::string reply = exchange(server->port(), uploadWithHead(test.extraLines, name), 10000, &closed);
        EXPECT_TRUE(closed) << test.label;
        if (test.served) {
            EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << test.label;
            EXPECT_EQ(readFile(root(name)), "abc") << test.label;
        } else {
            EXPECT_EQ(reply, "") << test.label;
            EXPECT_FALSE(exists(root(name))) << test.label << ": the command ran";
        }
    }
}

TEST_F(LimitsTest, FloodsOfHeaderLinesDoNotKeepMemory) {
    long before = residentKilobytes();
    ASSERT_GT(before, 0);
    // Four clients at once, each with a head of 1.9 MB of short lines.
    std::string flood = "POST / HTTP/1.1\r\nCommand-ID: 3000\r\n";
    while (flood.size() < 1900000)
        flood += "X:\r\n";
    flood += "\r\n";
    std::vector<std::thread> clients;
    std::vector<std::string> replies(4);
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&, i] { replies[i] = exchange(server->port(), flood, 10000); });
    long highest = 0;
    for (int i = 0; i < 20; ++i) {
        highest = std::max(highest, residentKilobytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& client : clients)
        client.join();
    highest = std::max(highest, residentKilobytes());
    for (const std::string& reply : replies)
        EXPECT_EQ(reply, "");
    long after = residentKilobytes();
    std::printf("resident memory: %ld KiB before, %ld KiB at most during, %ld KiB after\n", before, highest,
                after);
    EXPECT_LT(highest - before, 16 * 1024) << "KiB taken by the floods";
    EXPECT_LT(after - before, 4 * 1024) << "KiB kept after the floods";
    // The server still serves.
    EXPECT_EQ(exchange(server->port(), uploadWithHead("", "after.txt")).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(LimitsTest, AHeadThatTricklesInIsClosedAfterThirtySecondsInAll) {
    int socket = connectLoopback(server->port());
    ASSERT_GE(socket, 0);
    auto started = std::chrono::steady_clock::now();
    std::string head = uploadWithHead(headerLines(5), "trickle.txt");
    // One byte every second: each byte comes well within any per-byte wait.
    bool closedByServer = false;
    size_t sent = 0;
    while (sent < head.size() && std::chrono::steady_clock::now() - started < std::chrono::seconds(45)) {
        if (!sendBytes(socket, head.substr(sent, 1)))
            break;
        ++sent;
        std::string reply = readUntilClosed(socket, 1000, &closedByServer);
        if (closedByServer) {
            EXPECT_EQ(reply, "");
            break;
        }
    }
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    ::close(socket);
    EXPECT_TRUE(closedByServer) << "still open after " << seconds << " s and " << sent << " bytes";
    EXPECT_GE(seconds, 29);
    EXPECT_LE(seconds, 35);
    EXPECT_FALSE(exists(root("trickle.txt")));
}

TEST_F(LimitsTest, FiveHundredWaitingConnectionsAreAllTakenByTheSystem) {
    // The workers are busy with the first few; the rest wait in the listening queue instead of
    // having their connection attempts dropped.
    const auto started = std::chrono::steady_clock::now();
    std::vector<int> sockets;
    for (int i = 0; i < 500; ++i) {
        int socket = connectLoopback(server->port());
        ASSERT_GE(socket, 0) << "connection " << i;
        sockets.push_back(socket);
    }
    auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("500 connections made in %lld ms\n", static_cast<long long>(milliseconds));
    EXPECT_LT(milliseconds, 900) << "connection attempts were dropped and retried";
    for (int socket : sockets)
        ::close(socket);
}

} // namespace
