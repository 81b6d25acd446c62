// Upload State (3102) and Upload From (3103): new, cut and resumed uploads, bad requests, hidden
// partial files and the sweep of stale ones.
#include "server/commands/ResumableUpload.h"

#include "tests/commands/CommandRig.h"
#include "tests/commands/ResumableUploadRequests.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each case sends every byte from offset 0 under key "k". The answer must be OK with 0 held and
// the file must match the content. A later Upload State must then find nothing held, because a
// finished upload keeps no partial file.
TEST(ResumableUploadTest, WholeUploadsLandInPlaceAndLeaveNoPartialFile) {
    CommandRig rig;
    struct Case {
        const char* label;
        std::string path;
        size_t size;
    };
    fs::create_directories(rig.inRoot("sub"));
    const Case cases[] = {
        {"empty file", "empty.bin", 0},
        {"small file", "small.txt", 10},
        {"3 MB in a folder", "sub\\big.bin", 3000000},
        {"forward slashes", "/sub/other.bin", 70000},
    };
    for (const Case& test : cases) {
        const std::string content = pattern(test.size, 7);
        Answer answer =
            answerOf(rig.run(&CommandHandler::uploadFrom, uploadFrom(test.path, test.size, "k", 0, content)));
        ASSERT_TRUE(answer.hasReply) << test.label;
        EXPECT_NE(answer.header.find("Command-ID: 3103\r\n"), std::string::npos) << test.label;
        EXPECT_EQ(answer.result, UPLOAD_OK) << test.label;
        EXPECT_EQ(answer.held, 0) << test.label;
        // Backslashes become slashes only to find the file on local disk. The request itself goes
        // out exactly as written in the case.
        std::string relative = test.path;
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        EXPECT_TRUE(readTextFile(rig.inRoot(relative)) == content) << test.label;
        EXPECT_EQ(uploadState(rig, test.path, test.size, "k").held, 0) << test.label;
    }
    EXPECT_TRUE(hiddenFiles(rig.root()).empty());
    EXPECT_TRUE(hiddenFiles(rig.inRoot("sub")).empty());
}

TEST(ResumableUploadTest, CutUploadKeepsItsBytesAndResumesByteExact) {
    CommandRig rig;
    const size_t total = 3000000;
    const std::string content = pattern(total, 3);
    // A prior target with mode 0640 shows two things: an interrupted upload leaves the old content
    // in place, and the finished replacement keeps those permissions.
    ASSERT_TRUE(writeTextFile(rig.inRoot("big.bin"), "old content"));
    ASSERT_TRUE(::chmod(rig.inRoot("big.bin").c_str(), 0640) == 0);

    Answer state = uploadState(rig, "big.bin", total, "key-1");
    EXPECT_NE(state.header.find("Command-ID: 3102\r\n"), std::string::npos);
    EXPECT_EQ(state.result, UPLOAD_OK);
    EXPECT_EQ(state.held, 0);

    // The client closes after 1,234,567 bytes of the file.
    Answer cut = answerOf(rig.run(&CommandHandler::uploadFrom,
                                  uploadFrom("big.bin", total, "key-1", 0, content.substr(0, 1234567))));
    // Closing early gives INTERRUPTED, and held equals exactly the bytes that arrived.
    EXPECT_EQ(cut.result, UPLOAD_INTERRUPTED);
    EXPECT_EQ(cut.held, 1234567);
    EXPECT_EQ(readTextFile(rig.inRoot("big.bin")), "old content") << "the target is replaced only when whole";
    // The partial file's name is fixed by the target's name, the size and the key.
    const std::string partial = ".kelvane-partial-d8ecef34b21631da75075ed35f70d060";
    EXPECT_EQ(hiddenFiles(rig.root()), std::vector<std::string>{partial});
    EXPECT_EQ(fs::file_size(rig.inRoot(partial)), 1234567u);
    EXPECT_EQ(uploadState(rig, "big.bin", total, "key-1").held, 1234567);
    // Changing any one of key, size or name finds nothing held, so a partial file is tied to all
    // three.
    EXPECT_EQ(uploadState(rig, "big.bin", total, "key-2").held, 0) << "another key";
    EXPECT_EQ(uploadState(rig, "big.bin", total + 1, "key-1").held, 0) << "another size";
    EXPECT_EQ(uploadState(rig, "other.bin", total, "key-1").held, 0) << "another name";

    // Offsets one below and one above the held count, 1, and the total are all refused. Each
    // refusal reports the held count and leaves the partial file's size unchanged.
    for (size_t offset : {size_t{1}, size_t{1234566}, size_t{1234568}, total}) {
        Answer wrong =
            answerOf(rig.run(&CommandHandler::uploadFrom,
                             uploadFrom("big.bin", total, "key-1", offset, content.substr(offset))));
        EXPECT_EQ(wrong.result, UPLOAD_WRONG_OFFSET) << offset;
        EXPECT_EQ(wrong.held, 1234567) << offset;
        EXPECT_EQ(fs::file_size(rig.inRoot(partial)), 1234567u) << offset;
    }

    // Resuming at exactly the held count completes the file byte for byte and removes the partial
    // file.
    Answer resumed =
        answerOf(rig.run(&CommandHandler::uploadFrom,
                         uploadFrom("big.bin", total, "key-1", 1234567, content.substr(1234567))));
    EXPECT_EQ(resumed.result, UPLOAD_OK);
    EXPECT_EQ(resumed.held, 0);
    EXPECT_TRUE(readTextFile(rig.inRoot("big.bin")) == content);
    EXPECT_TRUE(hiddenFiles(rig.root()).empty());
    struct stat status {};
    ASSERT_EQ(::stat(rig.inRoot("big.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";
}

TEST(ResumableUploadTest, OffsetZeroStartsAnew) {
    CommandRig rig;
    const std::string content = pattern(100000, 5);
    // Content-length announces 100,000 bytes but only 60,000 are sent before the close, which
    // leaves a 60,000-byte partial file.
    rig.run(&CommandHandler::uploadFrom, uploadFrom("f.bin", 100000, "k", 0, pattern(60000, 9)));
    EXPECT_EQ(uploadState(rig, "f.bin", 100000, "k").held, 60000);
    // Offset 0 discards the held 60,000 bytes instead of being refused, and the full upload then
    // replaces them.
    Answer restart =
        answerOf(rig.run(&CommandHandler::uploadFrom, uploadFrom("f.bin", 100000, "k", 0, content)));
    EXPECT_EQ(restart.result, UPLOAD_OK);
    EXPECT_TRUE(readTextFile(rig.inRoot("f.bin")) == content);
}

TEST(ResumableUploadTest, StalledClientKeepsWhatArrived) {
    CommandRig rig(300);
    ClientScript script = uploadFrom("slow.bin", 50000, "k", 0, pattern(20000));
    // The run ends only when the rig's time-out expires. The 20,000 bytes received are kept, and
    // the target is not created.
    script.closeAfterSending = false; // sends 20,000 bytes, then nothing
    Answer answer = answerOf(rig.run(&CommandHandler::uploadFrom, script));
    EXPECT_EQ(answer.result, UPLOAD_INTERRUPTED);
    EXPECT_EQ(answer.held, 20000);
    EXPECT_FALSE(fs::exists(rig.inRoot("slow.bin")));
}

// Every case must still get a 12-byte answer of FAILED with 0 held, leave kept.txt as it was, and
// leave no hidden file in the root or in "folder".
TEST(ResumableUploadTest, BadRequestsFailAndWriteNothing) {
    CommandRig rig;
    fs::create_directories(rig.inRoot("folder"));
    ASSERT_TRUE(writeTextFile(rig.inRoot("kept.txt"), "kept"));
    const std::string data = pattern(10);
    const std::string head = lines({"kept.txt", "10", "k", "0"});
    struct Case {
        const char* label;
        std::string body;
        std::optional<int64_t> contentLength;
    };
    // The size must be plain decimal digits that fit. The key must have 1 to 64 characters and is
    // refused with a space, dot, slash or non-ASCII byte. The offset may not exceed the size. The
    // bytes sent must match Content-length exactly. A missing Content-length, the root, a folder,
    // a missing folder and an over-long path also fail.
    const Case cases[] = {
        {"negative size", lines({"kept.txt", "-10", "k", "0"}) + data, std::nullopt},
        {"size with a sign", lines({"kept.txt", "+10", "k", "0"}) + data, std::nullopt},
        {"size not a number", lines({"kept.txt", "ten", "k", "0"}) + data, std::nullopt},
        {"empty size", lines({"kept.txt", "", "k", "0"}) + data, std::nullopt},
        {"size with a space", lines({"kept.txt", "10 ", "k", "0"}) + data, std::nullopt},
        {"size of 20 digits", lines({"kept.txt", "99999999999999999999", "k", "0"}) + data, std::nullopt},
        {"empty key", lines({"kept.txt", "10", "", "0"}) + data, std::nullopt},
        {"key of 65 characters", lines({"kept.txt", "10", std::string(65, 'a'), "0"}) + data, std::nullopt},
        {"key with a space", lines({"kept.txt", "10", "a b", "0"}) + data, std::nullopt},
        {"key with a dot", lines({"kept.txt", "10", "a.b", "0"}) + data, std::nullopt},
        {"key with a slash", lines({"kept.txt", "10", "../x", "0"}) + data, std::nullopt},
        {"non-ASCII key", lines({"kept.txt", "10", "\xc3\xa4", "0"}) + data, std::nullopt},
        {"offset beyond the size", lines({"kept.txt", "10", "k", "11"}), std::nullopt},
        {"offset not a number", lines({"kept.txt", "10", "k", "x"}) + data, std::nullopt},
        {"body one byte short", head + data.substr(0, 9), static_cast<int64_t>(head.size() + 9)},
        {"body one byte long", head + data + "x", static_cast<int64_t>(head.size() + 11)},
        {"no Content-length", head + data, int64_t{0}},
        {"the largest size, a length that would overflow",
         lines({"kept.txt", "9223372036854775807", "k", "0"}) + data, INT64_MAX},
        {"the root", lines({"", "10", "k", "0"}) + data, std::nullopt},
        {"a folder", lines({"folder", "10", "k", "0"}) + data, std::nullopt},
        {"a missing folder", lines({"missing\\kept.txt", "10", "k", "0"}) + data, std::nullopt},
        {"a path too long", lines({std::string(1500, 'a'), "10", "k", "0"}) + data, std::nullopt},
    };
    for (const Case& test : cases) {
        ClientScript script;
        script.bytes = test.body;
        script.closeAfterSending = true;
        // By default the length the lines would announce if they were right.
        script.contentLength = test.contentLength ? *test.contentLength
                                                  : static_cast<int64_t>(test.body.size() - data.size() + 10);
        // A length of 0 in a case means "send no Content-length header at all".
        if (test.contentLength && *test.contentLength == 0)
            script.contentLength.reset();
        Answer answer = answerOf(rig.run(&CommandHandler::uploadFrom, script));
        ASSERT_TRUE(answer.hasReply) << test.label;
        EXPECT_EQ(answer.result, UPLOAD_FAILED) << test.label;
        EXPECT_EQ(answer.held, 0) << test.label;
        EXPECT_EQ(readTextFile(rig.inRoot("kept.txt")), "kept") << test.label;
        EXPECT_TRUE(hiddenFiles(rig.root()).empty()) << test.label;
        EXPECT_TRUE(hiddenFiles(rig.inRoot("folder")).empty()) << test.label;
    }
    // Upload State refuses the same kinds of input: a negative size, an exponent such as "1e3", an
    // empty key or one with a slash, the root, a folder, a missing folder and an over-long path.
    const std::vector<std::string> badStates[] = {
        {"kept.txt", "-1", "k"},   {"kept.txt", "10", ""},
        {"kept.txt", "10", "a/b"}, {"", "10", "k"},
        {"folder", "10", "k"},     {"missing\\a.txt", "10", "k"},
        {"kept.txt", "1e3", "k"},  {std::string(1500, 'a'), "1", "k"},
    };
    for (const auto& request : badStates) {
        Answer answer = answerOf(rig.runLines(&CommandHandler::uploadState, request));
        EXPECT_EQ(answer.result, UPLOAD_FAILED) << request[0] << " / " << request[1] << " / " << request[2];
        EXPECT_EQ(answer.held, 0) << request[0];
    }
    // The third line and the CR LF after "10" never arrive, so the command must answer nothing at
    // all.
    CommandRig silent(300);
    EXPECT_EQ(silent.run(&CommandHandler::uploadState, {.bytes = "kept.txt\r\n10"}).raw, "") << "lines cut";
}

TEST(ResumableUploadTest, PartialFilesAreNeverListedNorFound) {
    CommandRig rig;
    ASSERT_TRUE(writeTextFile(rig.inRoot("visible-part.txt"), "x"));
    // Content-length announces 1,000 bytes but only 500 arrive, which leaves a partial file.
    // Together with the hand-made leftover, that makes two hidden files.
    rig.run(&CommandHandler::uploadFrom, uploadFrom("part.bin", 1000, "k", 0, pattern(500)));
    ASSERT_TRUE(writeTextFile(rig.inRoot(".kelvane-upload-0123456789abcdef"), "left over"));
    ASSERT_EQ(hiddenFiles(rig.root()).size(), 2u);
    std::vector<ListedEntry> entries;
    // Listing the root must show only the visible file, and the search for "part" must skip both
    // hidden names.
    ASSERT_TRUE(parseListing(rig.runLines(&CommandHandler::listFolder, {""}).body, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "visible-part.txt");
    std::string found = rig.runLines(&CommandHandler::searchNames, {"", "part"}).body;
    EXPECT_NE(found.find("visible-part.txt"), std::string::npos);
    EXPECT_EQ(found.find("kelvane"), std::string::npos);
}

TEST(ResumableUploadTest, StaleUploadFilesAreSweptFromTheFolderInUse) {
    CommandRig rig;
    fs::create_directories(rig.inRoot("a"));
    fs::create_directories(rig.inRoot("b"));
    struct Case {
        const char* name;
        std::chrono::hours age;
        bool kept;
    };
    // Only the ".kelvane-partial-" and ".kelvane-upload-" names are swept, and only when old: 25
    // hours is removed while 23 and 1 are kept, so the cutoff lies between 23 and 25 hours. Other
    // names stay at any age.
    const Case cases[] = {
        {".kelvane-partial-00000000000000000000000000000001", std::chrono::hours(25), false},
        {".kelvane-partial-00000000000000000000000000000002", std::chrono::hours(23), true},
        {".kelvane-upload-0000000000000003", std::chrono::hours(25), false},
        {".kelvane-upload-0000000000000004", std::chrono::hours(1), true},
        {".kelvane-other", std::chrono::hours(48), true},
        {"old-file.txt", std::chrono::hours(48), true},
    };
    for (const char* folder : {"a", "b"})
        for (const Case& test : cases) {
            std::string path = rig.inRoot(std::string(folder) + "/" + test.name);
            ASSERT_TRUE(writeTextFile(path, "bytes"));
            // Sets the modification time back by the case's age, since the sweep is decided by
            // file age.
            fs::last_write_time(path, fs::file_time_type::clock::now() - test.age);
        }
    // Upload State on a file in "a" sweeps only "a". Folder "b" keeps all six files until a
    // request uses it.
    EXPECT_EQ(uploadState(rig, "a\\new.bin", 10, "k").result, UPLOAD_OK);
    for (const Case& test : cases) {
        EXPECT_EQ(fs::exists(rig.inRoot(std::string("a/") + test.name)), test.kept) << test.name;
        EXPECT_TRUE(fs::exists(rig.inRoot(std::string("b/") + test.name)))
            << "other folders wait: " << test.name;
    }
    // An upload from offset 0 sweeps too.
    rig.run(&CommandHandler::uploadFrom, uploadFrom("b/new.bin", 3, "k", 0, "abc"));
    for (const Case& test : cases)
        EXPECT_EQ(fs::exists(rig.inRoot(std::string("b/") + test.name)), test.kept) << test.name;
}

} // namespace
