// Screen and control sessions cannot take every worker: at most three run at once, a display
// session notices a client that went away, and a control session without input ends.
#include "server/net/Connection.h"
#include "tests/remote/DisplayTestSupport.h"
#include "tests/support/RawExchange.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SocketPair.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each test starts a private display from the given geometry string and a server on an empty
// registry, with DISPLAY pointing at that display, so screen sessions have a screen to read.
class IdleClientsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.start("240x320x16", true));
        ASSERT_TRUE(writeTextFile(workspace.file("registry.reg"), ""));
        ServerProcessOptions options;
        options.root = workspace.path();
        options.registry = workspace.file("registry.reg");
        options.environment = {{"DISPLAY", display.server.displayName()}};
        server = ServerProcess::start(options);
        ASSERT_NE(server, nullptr) << "kelvane-server did not start";
    }

    // Sends only the request head and returns the still-open socket without reading anything. The
    // session it starts stays held until the test closes the socket.
    int openCommand(int command) {
        const int socket = connectLoopback(server->port());
        EXPECT_GE(socket, 0);
        sendBytes(socket, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: " + std::to_string(command) +
                              "\r\n\r\n");
        return socket;
    }

    // The reply's status line, read within the given time; empty when none came.
    std::string statusLine(int socket, int milliseconds = 3000) {
        std::string header;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        char byte = 0;
        // Reads one byte at a time, without blocking, and stops right after the first CRLF, so the
        // rest of the reply stays on the socket for later reads. When no byte is ready it waits 5
        // ms and tries again until the deadline. A return of zero means the server closed.
        while (Clock::now() < deadline && header.find("\r\n") == std::string::npos) {
            ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT);
            if (got == 1)
                header += byte;
            else if (got == 0)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Empty when the deadline passed or the peer closed before a whole line arrived.
        return header.find("\r\n") == std::string::npos ? "" : header.substr(0, header.find("\r\n"));
    }

    PrivateDisplay display;
    TemporaryFolder workspace;
    std::unique_ptr<ServerProcess> server;
};

constexpr const char* SERVED = "HTTP/1.1 200 OK";
constexpr const char* BUSY = "HTTP/1.1 503 Service Unavailable";

// Three sessions of one kind are held, and a fourth of either kind must get 503 within a second,
// with a body about busy screen viewers. Meanwhile three file commands in a row still get 200.
// After one held session is shut down, a new display session must be served.
TEST_F(IdleClientsTest, AtMostThreeLongSessionsAndFileCommandsStillServed) {
    struct Case {
        const char* label;
        int held;    // the command of the three sessions that run first
        int further; // the command of the one that comes next
    };
    const Case cases[] = {
        {"three control sessions, then a display session", 3015, 3016},
        {"three display sessions, then a control session", 3016, 3015},
        {"three control sessions, then another", 3015, 3015},
    };
    for (const Case& test : cases) {
        std::vector<int> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(openCommand(test.held));
            // Only held display sessions have their status line checked here. Control sessions are
            // held without their reply being read.
            if (test.held == 3016) {
                EXPECT_EQ(statusLine(held.back()), SERVED) << test.label;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every session has begun
        const auto asked = Clock::now();
        int further = openCommand(test.further);
        EXPECT_EQ(statusLine(further, 2000), BUSY) << test.label;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << test.label << ": the refusal is prompt";
        std::string body = readUntilClosed(further, 2000);
        EXPECT_NE(body.find("busy with other screen viewers"), std::string::npos) << test.label << body;
        ::close(further);
        // File commands have the other two workers.
        for (int i = 0; i < 3; ++i) {
            bool closed = false;
            std::string reply =
                exchange(server->port(), "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3000\r\n\r\n",
                         2000, &closed);
            EXPECT_EQ(reply.rfind(SERVED, 0), 0u) << test.label;
        }
        // Once one session ends, a new one may start.
        ::shutdown(held.back(), SHUT_RDWR);
        ::close(held.back());
        held.pop_back();
        // The pause gives the server time to notice the closed socket and free its place before
        // the next display session asks for one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        int next = openCommand(3016);
        EXPECT_EQ(statusLine(next), SERVED) << test.label;
        ::close(next);
        for (int socket : held)
            ::close(socket);
        // Closing the rest and waiting again lets every session end before the next case, which
        // needs all three places free.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
}

TEST_F(IdleClientsTest, DisplaySessionsOnAStillScreenEndWhenTheirClientsLeave) {
    // Five viewers close at once on a screen that never changes; within a second and a bit every
    // worker is free again, for further viewers and for file commands.
    for (int round = 0; round < 2; ++round) {
        std::vector<int> viewers;
        for (int i = 0; i < 3; ++i) {
            viewers.push_back(openCommand(3016));
            EXPECT_EQ(statusLine(viewers.back()), SERVED);
        }
        // Two more viewers beyond the three. They are opened without reading their replies, and
        // they are closed together with the rest.
        for (int i = 0; i < 2; ++i)
            viewers.push_back(openCommand(3016));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int socket : viewers)
            ::close(socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::vector<int> next;
        for (int i = 0; i < 3; ++i) {
            next.push_back(openCommand(3016));
            // A one-second limit here checks that the freed places are ready promptly, not merely
            // eventually.
            EXPECT_EQ(statusLine(next.back(), 1000), SERVED) << "round " << round << ", viewer " << i;
        }
        std::string reply =
            exchange(server->port(), "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3000\r\n\r\n", 2000);
        EXPECT_EQ(reply.rfind(SERVED, 0), 0u) << "round " << round;
        for (int socket : next)
            ::close(socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
}

// readInputEvent with a 300 ms idle limit must return 0 when nothing arrives. When twelve bytes
// are waiting, the row counts them as a whole record and it must return 1. Both cases must finish
// within 2 seconds, so the lowered limit, not a longer wait, ends an empty read.
TEST(ControlSessionIdleTest, WaitingForInputEndsAfterTheIdleLimit) {
    struct Case {
        const char* label;
        std::string sent;
        int32_t result;
    };
    const Case cases[] = {
        {"no record at all", "", 0},
        {"a whole record", std::string(12, 'r'), 1},
    };
    for (const Case& test : cases) {
        SocketPair pair;
        Connection connection(nullptr, 0, 2000);
        // The connection reads from the server end of a connected pair, so the test plays the
        // client by writing to the other end before reading.
        connection.socket = pair.server;
        connection.inputIdleLimitMilliseconds = 300;
        pair.send(test.sent);
        uint8_t record[INPUT_RECORD_SIZE];
        const auto started = Clock::now();
        EXPECT_EQ(connection.readInputEvent(record), test.result) << test.label;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << test.label;
    }
    // The default limit is ten minutes, 10 × 60 × 1000 = 600000 ms. The test lowers it per
    // connection to keep the run short.
    EXPECT_EQ(INPUT_IDLE_LIMIT_MILLISECONDS, 10u * 60 * 1000);
}

} // namespace
