// Uploads that stop early, fail or race never destroy or mix up the file they replace.
#include "tests/integration/ServerFixture.h"
#include "tests/support/PatternBytes.h"
#include "tests/support/RawExchange.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every test starts with a running server and an empty root. rootNames() lets tests prove that no
// temporary or partial file is left beside the target.
class UploadSafetyTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        startServer();
    }

    // Every name in the root folder, hidden ones included.
    std::vector<std::string> rootNames() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// An upload's request head and path line, announcing fileSize file bytes.
std::string uploadHead(const std::string& path, size_t fileSize) {
    // Content-Length covers the path, the CR LF after it and the file bytes. For example,
    // "kept.bin" with 1,000,000 bytes announces 8 + 2 + 1,000,000 = 1,000,010.
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3006\r\nContent-Length: " +
           std::to_string(path.size() + 2 + fileSize) + "\r\n\r\n" + path + "\r\n";
}

// The answer word of an upload reply; -1 when there is none.
int64_t answerWord(const std::string& reply) {
    // A reply body of any length other than 4 counts as no answer.
    std::string body = replyBody(reply);
    if (body.size() != 4)
        return -1;
    // The four bytes are read as an unsigned little-endian number, so 01 00 00 00 gives 1. The
    // last byte is widened to int64_t before its shift so that a top byte of 0x80 or more cannot
    // overflow int. Results stay within 0 to 2^32-1, so -1 cannot collide with a real answer.
    return static_cast<unsigned char>(body[0]) | static_cast<unsigned char>(body[1]) << 8 |
           static_cast<unsigned char>(body[2]) << 16 |
           static_cast<int64_t>(static_cast<unsigned char>(body[3])) << 24;
}

// Each case announces more bytes than it sends, then half-closes. The server must answer 1, keep
// the old 5,000 bytes, and leave no second name in the root.
TEST_F(UploadSafetyTest, AnUploadThatEndsEarlyLeavesTheOldFileAndAnswersOne) {
    const std::string old = pattern(5000, 1);
    struct Case {
        const char* label;
        size_t announced;
        size_t sent;
    };
    const Case cases[] = {
        {"no file byte of 1,000,000", 1000000, 0},
        {"299,008 of 1,000,000 bytes", 1000000, 299008},
        {"all but the last byte", 70000, 69999},
        {"half a chunk", 3000, 512},
    };
    for (const Case& test : cases) {
        writeFile(root("kept.bin"), old);
        int socket = connectLoopback(server->port());
        ASSERT_GE(socket, 0);
        ASSERT_TRUE(sendBytes(socket, uploadHead("kept.bin", test.announced) + pattern(test.sent, 2)));
        // The client stops sending: its side of the connection ends.
        ::shutdown(socket, SHUT_WR);
        // This returns only after the server has finished with the upload and closed, so the file
        // checks that follow see its final state.
        std::string reply = readUntilClosed(socket);
        ::close(socket);
        EXPECT_EQ(answerWord(reply), 1) << test.label;
        EXPECT_TRUE(readFile(root("kept.bin")) == old) << test.label;
        EXPECT_EQ(rootNames(), std::vector<std::string>{"kept.bin"})
            << test.label << ": a partial file was left";
    }
}

// A path that did not exist gets only 4,096 of 10,000 bytes; afterwards the root must still be
// empty.
TEST_F(UploadSafetyTest, AnIncompleteNewFileIsNotCreated) {
    int socket = connectLoopback(server->port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(sendBytes(socket, uploadHead("new.bin", 10000) + pattern(4096, 3)));
    ::shutdown(socket, SHUT_WR);
    std::string reply = readUntilClosed(socket);
    ::close(socket);
    EXPECT_EQ(answerWord(reply), 1);
    EXPECT_TRUE(rootNames().empty());
}

// Sends 100,000 of 200,000 bytes, then pauses 300 ms. During that pause the old file must still
// read whole, so the new content is not written in place. After the rest arrives, the answer is 0
// and only one name remains.
TEST_F(UploadSafetyTest, TheOldFileStaysWholeWhileAnUploadIsUnderWay) {
    const std::string old = pattern(3000, 4);
    const std::string replacement = pattern(200000, 5);
    writeFile(root("busy.bin"), old);
    int socket = connectLoopback(server->port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(
        sendBytes(socket, uploadHead("busy.bin", replacement.size()) + replacement.substr(0, 100000)));
    // Half of the new content has been sent: readers still see the old file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(readFile(root("busy.bin")) == old);
    ASSERT_TRUE(sendBytes(socket, replacement.substr(100000)));
    ::shutdown(socket, SHUT_WR);
    std::string reply = readUntilClosed(socket);
    ::close(socket);
    EXPECT_EQ(answerWord(reply), 0);
    EXPECT_TRUE(readFile(root("busy.bin")) == replacement);
    EXPECT_EQ(rootNames(), std::vector<std::string>{"busy.bin"});
}

// Two threads upload different contents to one path at the same moment, for three rounds. Both
// must answer 0, and the result must equal exactly one of the two. The sizes differ (1,500,000
// against 1,000,000), so a mix would show.
TEST_F(UploadSafetyTest, TwoUploadsToOnePathEndWithOneWholeFile) {
    const std::string first = pattern(1500000, 6);
    const std::string second = pattern(1000000, 7);
    for (int round = 0; round < 3; ++round) {
        // A spin barrier: each thread connects, counts itself, then waits until both have
        // connected, so the two sends start together.
        std::atomic<int> ready{0};
        // Each thread writes only its own index, and the values are read after join. A thread that
        // cannot connect leaves -1, which fails the checks.
        int64_t answers[2] = {-1, -1};
        auto send = [&](int index, const std::string& content) {
            int socket = connectLoopback(server->port());
            if (socket < 0)
                return;
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            // Sent in pieces, so that the two uploads overlap on the server.
            bool sent = sendBytes(socket, uploadHead("same.bin", content.size()));
            // Sent in 65,536-byte pieces; 1,500,000 bytes take 23 pieces, the last of 58,208
            // bytes. The loop stops at the first failed send.
            for (size_t offset = 0; sent && offset < content.size(); offset += 65536)
                sent = sendBytes(socket, std::string_view(content).substr(offset, 65536));
            ::shutdown(socket, SHUT_WR);
            answers[index] = answerWord(readUntilClosed(socket));
            ::close(socket);
        };
        // std::cref hands each thread a reference to the content rather than a copy.
        std::thread one(send, 0, std::cref(first)), other(send, 1, std::cref(second));
        one.join();
        other.join();
        EXPECT_EQ(answers[0], 0);
        EXPECT_EQ(answers[1], 0);
        std::string stored = readFile(root("same.bin"));
        EXPECT_TRUE(stored == first || stored == second)
            << "round " << round << ": " << stored.size() << " bytes";
        EXPECT_EQ(rootNames(), std::vector<std::string>{"same.bin"});
    }
}

// After replacement, the mode bits under 07777 must still be 0751, so the new file carries the old
// file's permissions.
TEST_F(UploadSafetyTest, AReplacedFileKeepsItsPermissions) {
    writeFile(root("script.sh"), "old");
    ASSERT_EQ(::chmod(root("script.sh").c_str(), 0751), 0);
    int socket = connectLoopback(server->port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(sendBytes(socket, uploadHead("script.sh", 3) + "new"));
    ::shutdown(socket, SHUT_WR);
    EXPECT_EQ(answerWord(readUntilClosed(socket)), 0);
    ::close(socket);
    struct stat status {};
    ASSERT_EQ(::stat(root("script.sh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(readFile(root("script.sh")), "new");
}

// A 0444 file must refuse replacement with answer 1 and keep its content. The test is skipped
// under root, whose writes ignore permission bits.
TEST_F(UploadSafetyTest, AFileThatIsNotWritableIsNotReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    writeFile(root("locked.bin"), "locked");
    ASSERT_EQ(::chmod(root("locked.bin").c_str(), 0444), 0);
    int socket = connectLoopback(server->port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(sendBytes(socket, uploadHead("locked.bin", 3) + "new"));
    ::shutdown(socket, SHUT_WR);
    EXPECT_EQ(answerWord(readUntilClosed(socket)), 1);
    ::close(socket);
    EXPECT_EQ(readFile(root("locked.bin")), "locked");
}

} // namespace
