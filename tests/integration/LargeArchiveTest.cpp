// Archives past the limits of plain ZIP through the real server: a sparse file over 4 GiB and
// 70,000 entries, checked by unzip, 7z and Python's zipfile.
#include "tests/integration/ArchiveDownload.h"
#include "tests/integration/ServerFixture.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// 4 × 1024³ + 12345 = 4294979641 bytes, past what a 32-bit size field can hold.
constexpr int64_t BIG_SIZE = 4LL * 1024 * 1024 * 1024 + 12345;
// 70000 entries, more than a 16-bit entry count can hold.
constexpr int ENTRY_COUNT = 70000;

std::string statusOf(const std::string& reply) {
    // With no CRLF in the reply, `find` gives npos and the whole reply is returned.
    return reply.substr(0, reply.find("\r\n"));
}

std::string request(uint16_t port, const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Python's view of the archive: entry count, and size and first bytes of the named entry.
std::string describeArchive(const std::string& archive, const std::string& entry) {
    std::string output;
    // The script prints the entry count, the named entry's `file_size` and its first four bytes as
    // hex, on one line.
    runProgram({"/usr/bin/python3", "-c",
                "import sys, zipfile\n"
                "z = zipfile.ZipFile(sys.argv[1])\n"
                "i = z.getinfo(sys.argv[2])\n"
                "f = z.open(i); head = f.read(4)\n"
                "print(len(z.infolist()), i.file_size, head.hex())\n",
                archive, entry},
               &output);
    return output;
}

using LargeArchiveTest = ServerFixture;

TEST_F(LargeArchiveTest, AFileOverFourGibibytesUsesZip64) {
    makeFolder(root());
    makeFolder(root("big"));
    // Writing only at offset 0 and at `BIG_SIZE - 4` leaves the gap unwritten, so the file takes
    // little disk space.
    int file = ::open(root("big/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pwrite(file, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(file, "tail", 4, BIG_SIZE - 4), 4);
    ::close(file);
    writeFile(root("big/small.txt"), "small");
    startServer();
    const std::string archive = workspace.file("big.zip");
    std::string head = fetchBodyToFile(server->port(), request(server->port(), "/.kelvane/zip/big"), archive);
    EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(archiveProblems(archive), "");
    // The expected 2 entries are `sparse.bin` and `small.txt`. The hex is that of the four bytes
    // written at offset 0.
    EXPECT_EQ(describeArchive(archive, "sparse.bin"), "2 " + std::to_string(BIG_SIZE) + " 68656164\n");
    // Frees the archive's space as soon as its checks are done.
    std::filesystem::remove(archive);
}

TEST_F(LargeArchiveTest, SeventyThousandEntries) {
    makeFolder(root());
    makeFolder(root("many"));
    // 70 folders of 999 files each, plus the folders themselves, give 70 × 1000 = 70000 entries.
    // So the served folder itself is not counted as an entry.
    for (int folder = 0; folder < ENTRY_COUNT / 1000; ++folder) {
        std::string name = "many/f" + std::to_string(folder);
        makeFolder(root(name));
        // Each folder is an entry too: 999 files and the folder make 1,000.
        for (int index = 0; index < 999; ++index)
            writeFile(root(name + "/" + std::to_string(index) + ".txt"), std::to_string(folder * 1000 + index));
    }
    startServer();
    const std::string archive = workspace.file("many.zip");
    std::string head = fetchBodyToFile(server->port(), request(server->port(), "/.kelvane/zip/many"), archive);
    EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(archiveProblems(archive), "");
    // `f69/998.txt` holds 69 × 1000 + 998 = "69998", which is 5 bytes.
    EXPECT_EQ(describeArchive(archive, "f69/998.txt"), std::to_string(ENTRY_COUNT) + " 5 36393939\n");
}

} // namespace
