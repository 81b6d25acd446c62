// Line reading, exact transfers, input records and closing on a socket pair.
#include "server/net/Connection.h"

#include "tests/support/SocketPair.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Wait in milliseconds for every Connection here; the silence tests measure their elapsed time
// against it.
constexpr uint32_t SHORT_TIMEOUT = 300;

// size is the buffer length handed to readLine, result its expected return, text the
// NUL-terminated content expected in the buffer.
struct LineCase {
    const char* label;
    std::string sent;
    int32_t size;
    int32_t result;
    std::string text;
    std::string next; // what the following readLine gives
};

TEST(ConnectionTest, ReadLineKeepsCutsAndDiscards) {
    // The buffer holds at most size - 1 characters plus a NUL. A shorter line returns its length;
    // a line that fills the buffer returns size even when nothing was cut (1023 'b' in 1024 gives
    // 1024), and a longer line keeps size - 1 characters while the rest up to CRLF is discarded
    // (2000 'c' gives 1024 and 1023 'c'). Only CRLF ends a line.
    const LineCase cases[] = {
        {.label = "1022 characters",
         .sent = std::string(1022, 'a') + "\r\nnext\r\n",
         .size = 1024,
         .result = 1022,
         .text = std::string(1022, 'a'),
         .next = "next"},
        {.label = "1023 characters",
         .sent = std::string(1023, 'b') + "\r\nnext\r\n",
         .size = 1024,
         .result = 1024,
         .text = std::string(1023, 'b'),
         .next = "next"},
        {.label = "2000 characters",
         .sent = std::string(2000, 'c') + "\r\nnext\r\n",
         .size = 1024,
         .result = 1024,
         .text = std::string(1023, 'c'),
         .next = "next"},
        {.label = "empty line",
         .sent = "\r\nnext\r\n",
         .size = 1024,
         .result = 0,
         .text = "",
         .next = "next"},
        {.label = "bare LF and CR are ordinary",
         .sent = "\na\rb\nc\r\nnext\r\n",
         .size = 1024,
         .result = 6,
         .text = "\na\rb\nc",
         .next = "next"},
        {.label = "password line of 40 bytes",
         .sent = std::string(40, 'p') + "\r\nnext\r\n",
         .size = 30,
         .result = 30,
         .text = std::string(29, 'p'),
         .next = "next"},
        {.label = "CR at the cut, LF right after",
         .sent = std::string(29, 'q') + "\r\nnext\r\n",
         .size = 30,
         .result = 30,
         .text = std::string(29, 'q'),
         .next = "next"},
    };
    for (const auto& test : cases) {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        // Sending from a thread keeps a send larger than the socket buffer from blocking before
        // the read starts.
        std::thread sender([&] { pair.send(test.sent); });
        // Filled with 0xff so a missing NUL terminator makes c_str() run past the text and fail
        // the comparison.
        std::string buffer(static_cast<size_t>(test.size), '\xff');
        int32_t result = connection.readLine(buffer.data(), test.size);
        sender.join();
        EXPECT_EQ(result, test.result) << test.label;
        EXPECT_EQ(std::string(buffer.c_str()), test.text) << test.label;
        char next[64];
        // Reading "next" proves the cut remainder and its CRLF were discarded and nothing more was
        // taken.
        EXPECT_EQ(connection.readLine(next, sizeof next), static_cast<int32_t>(test.next.size()))
            << test.label;
        EXPECT_EQ(std::string(next), test.next) << test.label;
    }
}

TEST(ConnectionTest, ReadLineNeverTakesBytesAfterTheLine) {
    SocketPair pair;
    Connection connection(nullptr, 0, SHORT_TIMEOUT);
    connection.socket = pair.server;
    // Everything arrives in one piece; readLine must leave the body in place, so after the line
    // and readHeaders the five body bytes are still there for receiveExact.
    pair.send("GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nBODY!");
    char line[1024];
    EXPECT_EQ(connection.readLine(line, sizeof line), 14);
    EXPECT_EQ(connection.headers.readHeaders(), 0);
    char body[5];
    EXPECT_EQ(connection.receiveExact(body, 5), 5);
    EXPECT_EQ(std::string(body, 5), "BODY!");
}

// Lines are cut from one look at what has arrived; whatever reads next must still start right
// after the last line handed out, whether it reads a line, a body or an input record.
TEST(ConnectionTest, WhatFollowsTheLinesReadStaysInPlace) {
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        // "tw" arrives together with the first line; the second readLine must join it with
        // "o\r\n", which arrives 50 ms later.
        pair.send("one\r\ntw");
        char line[64];
        EXPECT_EQ(connection.readLine(line, sizeof line), 3);
        std::thread rest([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pair.send("o\r\nthree\r\n");
        });
        EXPECT_EQ(connection.readLine(line, sizeof line), 3) << "a line that arrived in two parts";
        EXPECT_EQ(std::string(line), "two");
        rest.join();
        EXPECT_EQ(connection.readLine(line, sizeof line), 5);
        EXPECT_EQ(std::string(line), "three");
    }
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        // Twelve bytes of 7 form one input record directly after the line, followed by "tail" for
        // receiveExact.
        pair.send("path\r\n" + std::string(12, '\x07') + "tail");
        char line[64];
        EXPECT_EQ(connection.readLine(line, sizeof line), 4);
        uint8_t record[12];
        EXPECT_EQ(connection.readInputEvent(record), 1);
        EXPECT_EQ(record[0], 7);
        EXPECT_EQ(record[11], 7);
        char tail[4];
        EXPECT_EQ(connection.receiveExact(tail, 4), 4);
        EXPECT_EQ(std::string(tail, 4), "tail");
    }
    {
        // Every byte of the request was read as lines: the close must not linger as if some
        // were left unread.
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        char line[64];
        EXPECT_EQ(connection.readLine(line, sizeof line), 14);
        EXPECT_EQ(connection.headers.readHeaders(), 0);
        auto start = std::chrono::steady_clock::now();
        connection.closeSocket();
        // The close has to finish well within half of the linger time, because no unread byte is
        // left.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(LINGER_MILLISECONDS / 2));
    }
}

TEST(ConnectionTest, ReadLineFailsOnSilenceAndOnClose) {
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send("GET / HT");
        char line[1024];
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.readLine(line, sizeof line), -1) << "silence in the middle of a line";
        // -1 may come only after the full wait has passed.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(SHORT_TIMEOUT));
    }
    {
        // The discarding phase of a cut line is bounded by the same wait.
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        // Forty bytes and no CRLF for a 30-byte buffer: readLine fills the buffer, keeps
        // discarding while it waits for the end of the line, and must give up with -1.
        pair.send(std::string(40, 'x'));
        char line[30];
        EXPECT_EQ(connection.readLine(line, sizeof line), -1) << "silence while discarding a cut line";
    }
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send("abc");
        pair.closeClient();
        char line[1024];
        // A partial line followed by a close gives -1 rather than "abc".
        EXPECT_EQ(connection.readLine(line, sizeof line), -1) << "peer closed in the middle of a line";
    }
}

TEST(ConnectionTest, ReceiveExactReportsShortCountsAndTimeOuts) {
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send(std::string(100, 'z'));
        pair.closeClient();
        char buffer[1024];
        // The peer closes after 100 of the 1024 bytes asked for, so the short count 100 is
        // returned.
        EXPECT_EQ(connection.receiveExact(buffer, 1024), 100);
    }
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send(std::string(10, 'z'));
        char buffer[1024];
        // Ten bytes arrived but the rest never came, so -1 is returned rather than a short count.
        EXPECT_EQ(connection.receiveExact(buffer, 1024), -1) << "silence after 10 bytes";
        EXPECT_EQ(connection.receiveExact(buffer, 0), 0);
        // A zero length gives 0 and a negative length comes back unchanged: -4 gives -4.
        EXPECT_EQ(connection.receiveExact(buffer, -4), -4);
    }
}

// A session waits on its client and on a socket of its own together: each wakes it, and the
// answer tells which one did.
TEST(ConnectionTest, WaitForClientOrTellsWhichSideWoke) {
    struct WaitCase {
        const char* label;
        bool clientSends;
        bool otherSends;
        bool clientCloses;
        bool first;
        bool second;
    };
    // first means the client woke the wait and second the other socket; a close by the client
    // counts as the client side waking.
    const WaitCase cases[] = {
        {"silence on both", false, false, false, false, false},
        {"the client sends", true, false, false, true, false},
        {"the other socket has news", false, true, false, false, true},
        {"both", true, true, false, true, true},
        {"the client closed", false, false, true, true, false},
    };
    for (const WaitCase& test : cases) {
        SocketPair pair;
        SocketPair other;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        if (test.clientSends)
            pair.send("x");
        if (test.otherSends)
            other.send("y");
        if (test.clientCloses)
            pair.closeClient();
        const auto started = std::chrono::steady_clock::now();
        const auto ready = connection.waitForClientOr(other.server, 100);
        ASSERT_TRUE(ready) << test.label;
        EXPECT_EQ(ready.value().first, test.first) << test.label;
        EXPECT_EQ(ready.value().second, test.second) << test.label;
        EXPECT_EQ(ready.value().timedOut(), !test.first && !test.second) << test.label;
        const bool woke = !ready.value().timedOut();
        // A real wake must come well before the 100 ms wait, here under 90 ms.
        EXPECT_TRUE(!woke || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(90))
            << test.label << ": a wake comes at once";
        char sent = 0;
        (void)connection.receiveAvailable(&sent, 1); // nothing left unread: the close need not linger
        ::close(other.server);
    }
    Connection closed(nullptr, 0, SHORT_TIMEOUT);
    // No socket on either side gives an empty result instead of a wait.
    EXPECT_FALSE(closed.waitForClientOr(-1, 10)) << "no sockets to wait on";
}

TEST(ConnectionTest, SendAllTimesOutWhenThePeerStopsReading) {
    SocketPair pair;
    Connection connection(nullptr, 0, SHORT_TIMEOUT);
    connection.socket = pair.server;
    // 16 MiB with nobody reading is far more than the pair can hold, so sendAll has to give up
    // with -1 after the wait.
    std::string big(16 * 1024 * 1024, 'w');
    EXPECT_EQ(connection.sendAll(big.data(), static_cast<int64_t>(big.size())), -1);
}

TEST(ConnectionTest, SendWordIsLittleEndian) {
    SocketPair pair;
    Connection connection(nullptr, 0, SHORT_TIMEOUT);
    connection.socket = pair.server;
    // Each word is 4 bytes, least significant first: 4005 is 0x0FA5, sent as a5 0f 00 00.
    EXPECT_EQ(connection.sendWord(4005), 4);
    EXPECT_EQ(connection.sendWord(0xFFFFFFFFu), 4);
    EXPECT_EQ(pair.receiveAvailable(), std::string("\xa5\x0f\x00\x00\xff\xff\xff\xff", 8));
}

TEST(ConnectionTest, ReadInputEventWaitsWithoutTimeOut) {
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        std::thread late([&] {
            // 900 ms, three times the I/O wait, and readInputEvent still returns the record.
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * SHORT_TIMEOUT));
            pair.send(std::string(12, '\x01'));
        });
        uint8_t record[12];
        EXPECT_EQ(connection.readInputEvent(record), 1) << "a record after longer than the I/O wait";
        late.join();
    }
    {
        SocketPair pair;
        Connection connection(nullptr, 0, SHORT_TIMEOUT);
        connection.socket = pair.server;
        pair.send("12345");
        pair.closeClient();
        uint8_t record[12];
        // Only 5 of the 12 record bytes come before the close, which gives 0.
        EXPECT_EQ(connection.readInputEvent(record), 0) << "5 bytes, then close";
    }
}

TEST(ConnectionTest, AbortFromAnotherThreadEndsAPendingWait) {
    SocketPair pair;
    // A 20000 ms wait, so only the abort can end readInputEvent within the 5 s bound.
    Connection connection(nullptr, 0, 20000);
    connection.socket = pair.server;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.abortSocket();
    });
    auto start = std::chrono::steady_clock::now();
    uint8_t record[12];
    EXPECT_EQ(connection.readInputEvent(record), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    aborter.join();
    // A second closeSocket after the first must do no harm and leave currentSocket at -1.
    connection.closeSocket();
    connection.closeSocket();
    EXPECT_EQ(connection.currentSocket(), -1);
}

} // namespace
