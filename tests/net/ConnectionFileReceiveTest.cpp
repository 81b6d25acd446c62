// Connection::receiveIntoFile: request bytes moved straight into a file over local and TCP
// sockets, after lines already read, and cut short by a close, by silence or by a failing file.
#include "server/net/Connection.h"
#include "tests/support/SocketPair.h"
#include "tests/support/TemporaryFolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <thread>

namespace {

// Wait in milliseconds given to every Connection here; the Silence ending depends on
// receiveIntoFile giving up once this much time passes with nothing arriving.
constexpr uint32_t SHORT_TIMEOUT = 300;

// Gives deterministic bytes that vary from one offset to the next, so a byte lost, doubled or
// shifted in the file shows when it is compared with pattern(size) again; the i / 977 term shifts
// the sequence every 977 bytes so distant stretches differ too.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 977);
    return bytes;
}

// A connected TCP pair on loopback, shaped like SocketPair: server for the code, client for the test.
struct LoopbackPair {
    int server = -1;
    int client = -1;

    // Binding to port 0 lets the system choose a free loopback port, and getsockname writes that
    // port back into address so connect can reach it; the listener is closed once its single
    // client is accepted.
    LoopbackPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The server end is accepted non-blocking, because that end is the one handed to
        // Connection.
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ::close(listener);
    }
    // Only the client end is closed here; run hands server to the Connection and ends it through
    // closeSocket.
    ~LoopbackPair() {
        if (client >= 0)
            ::close(client);
    }
    // Loops because one send may take only part of the bytes; it stops quietly on an error or a
    // gone peer, and MSG_NOSIGNAL keeps a closed server end from raising SIGPIPE in the test.
    void send(const std::string& bytes) const {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t sent = ::send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            at += static_cast<size_t>(sent);
        }
    }
    // Setting -1 keeps the destructor from closing the same descriptor a second time.
    void closeClient() {
        ::close(client);
        client = -1;
    }
};

// Whole sends the full body and then "tail"; Close sends the first `sent` bytes and closes;
// Silence sends them and keeps the socket open, so the receive can end only on the time-out.
enum class Ending { Whole, Close, Silence };

// Result of one run: the receive verdict, the byte count it reported, and the file's contents read
// back after it was closed.
struct Outcome {
    FileReceive end;
    int64_t stored;
    std::string file;
    std::string tail; // what receiveExact found after the body
};

// Sends "path\r\n" and then `sent` of `size` body bytes from a client thread, reads the line first
// so receiveIntoFile has to pick up where readLine stopped, then asks for `size` bytes into a file
// opened with openFlags. For example, size 2000000 with sent 700000 is expected to give stored
// 700000.
template <typename Pair>
Outcome run(size_t size, size_t sent, Ending ending, int openFlags = O_RDWR) {
    TemporaryFolder folder;
    const std::string path = folder.file("received.bin");
    int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_CLOEXEC | openFlags, 0600);
    Pair pair;
    Connection connection(nullptr, 0, SHORT_TIMEOUT);
    connection.socket = pair.server;
    const std::string body = pattern(size);
    std::thread client([&] {
        pair.send("path\r\n");
        pair.send(body.substr(0, sent));
        if (ending == Ending::Whole)
            pair.send("tail");
        if (ending == Ending::Close)
            pair.closeClient();
    });
    char line[64];
    // The four characters of "path"; any body bytes that arrived along with the line must still go
    // into the file.
    EXPECT_EQ(connection.readLine(line, sizeof line), 4);
    Outcome outcome{};
    outcome.end = connection.receiveIntoFile(file, static_cast<int64_t>(size), outcome.stored);
    // Joined before receiveExact and before the close, so the client has finished all of its
    // sending by then.
    client.join();
    // Only the Whole ending sends "tail", so only there can four more bytes be read.
    if (ending == Ending::Whole) {
        char tail[4];
        if (connection.receiveExact(tail, 4) == 4)
            outcome.tail.assign(tail, 4);
    }
    // The socket and then the file are closed before the file is read back, so every write is done
    // when it is read.
    connection.closeSocket();
    ::close(file);
    outcome.file = readTextFile(path);
    return outcome;
}

TEST(ConnectionFileReceiveTest, MovesExactlyTheBodyIntoTheFile) {
    // One byte, exactly 64 KiB, and a body of just over three million bytes that is not a multiple
    // of 64 KiB.
    for (size_t size : {size_t{1}, size_t{65536}, size_t{3000001}}) {
        for (bool tcp : {false, true}) {
            Outcome outcome = tcp ? run<LoopbackPair>(size, size, Ending::Whole)
                                  : run<SocketPair>(size, size, Ending::Whole);
            const std::string label =
                std::to_string(size) + (tcp ? " bytes over TCP" : " bytes over a local socket");
            EXPECT_EQ(outcome.end, FileReceive::Whole) << label;
            EXPECT_EQ(outcome.stored, static_cast<int64_t>(size)) << label;
            // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure prints the size instead of
            // megabytes of bytes.
            EXPECT_TRUE(outcome.file == pattern(size)) << label << ": " << outcome.file.size() << " bytes";
            EXPECT_EQ(outcome.tail, "tail") << label << ": the bytes after the body stay for the next read";
        }
    }
}

TEST(ConnectionFileReceiveTest, AnEarlyEndKeepsWhatArrived) {
    struct Case {
        const char* label;
        Ending ending;
    };
    for (const Case& test : {Case{"closed", Ending::Close}, Case{"silent", Ending::Silence}}) {
        // 2000000 bytes are announced and 700000 sent; whether the peer closes or goes quiet, the
        // bytes that did arrive must stay in the file.
        Outcome outcome = run<LoopbackPair>(2000000, 700000, test.ending);
        EXPECT_EQ(outcome.end, FileReceive::PeerStopped) << test.label;
        EXPECT_EQ(outcome.stored, 700000) << test.label;
        EXPECT_TRUE(outcome.file == pattern(700000)) << test.label << ": " << outcome.file.size() << " bytes";
    }
}

TEST(ConnectionFileReceiveTest, AFileThatTakesNothingIsAWriteFailure) {
    // A descriptor opened O_RDONLY refuses every write, so the first write fails: nothing is
    // counted and the file stays empty.
    Outcome outcome = run<LoopbackPair>(500000, 500000, Ending::Close, O_RDONLY);
    EXPECT_EQ(outcome.end, FileReceive::WriteFailed);
    EXPECT_EQ(outcome.stored, 0);
    EXPECT_EQ(outcome.file, "");
}

} // namespace
