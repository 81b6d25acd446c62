// File Hash (3104): known digests of small and large files, and the failure word for every path
// that names no readable file under the root.
#include "server/commands/FileHash.h"

#include "tests/commands/CommandRig.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FileHashTest, GivesTheSha256OfTheFile) {
    CommandRig rig;
    struct Case {
        const char* label;
        std::string content;
        const char* digest;
    };
    const Case cases[] = {
        {"empty file", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"3 MB, more than one read", std::string(3000000, 'a'),
         "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4"},
    };
    for (const Case& test : cases) {
        ASSERT_TRUE(writeTextFile(rig.inRoot("dir file.bin"), test.content));
        // Each content is hashed under three spellings of one path: bare, with a leading
        // backslash, and with a leading slash.
        for (const char* path : {"dir file.bin", "\\dir file.bin", "/dir file.bin"}) {
            CommandReply reply = rig.runLines(&CommandHandler::fileHash, {path});
            EXPECT_NE(reply.header.find("Command-ID: 3104\r\n"), std::string::npos) << test.label;
            // 68 bytes are the 4-byte result word followed by the 64 hex characters of the digest.
            EXPECT_NE(reply.header.find("Content-Length: 68\r\n"), std::string::npos) << test.label;
            EXPECT_EQ(wordAt(reply.body, 0), HASH_OK) << test.label;
            EXPECT_EQ(reply.body.substr(4), test.digest) << test.label << " as " << path;
        }
    }
}

TEST(FileHashTest, FailsForWhatIsNoReadableFileUnderTheRoot) {
    CommandRig rig;
    std::filesystem::create_directories(rig.inRoot("folder"));
    ASSERT_EQ(::mkfifo(rig.inRoot("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(writeTextFile(rig.outside("secret.txt"), "outside"));
    std::filesystem::create_symlink(rig.outside("secret.txt"), rig.inRoot("link"));
    const std::string paths[] = {
        "missing.bin", "folder", "pipe", "", "..\\outside\\secret.txt", "link", std::string(1500, 'a')};
    for (const std::string& path : paths) {
        CommandReply reply = rig.runLines(&CommandHandler::fileHash, {path});
        EXPECT_NE(reply.header.find("Command-ID: 3104\r\n"), std::string::npos) << path;
        EXPECT_EQ(reply.body, wordBytes(HASH_FAILED)) << path;
    }
    // Without a CR LF the path line never ends, so nothing is sent, not even a header. The 300 ms
    // I/O timeout keeps this wait short.
    CommandRig silent(300);
    EXPECT_EQ(silent.run(&CommandHandler::fileHash, {.bytes = "no line end"}).raw, "") << "no path line";
}

} // namespace
