// Upload Files (3106): many files in one request, a word for each, and the records that end it.
#include "server/commands/FileCounters.h"
#include "tests/commands/CommandRig.h"
#include "tests/commands/ResumableUploadRequests.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The exact reply prefix each run is compared against. The answer words follow the blank line
// directly, so any change to the header text or its order fails every test here.
const std::string REPLY_HEADER = "HTTP/1.1 200 OK\r\n"
                                 "Cache-Control: no-cache, must-revalidate\r\n"
                                 "Content-Type: text/html\r\n"
                                 "Connection: close\r\n"
                                 "Command-ID: 3106\r\n"
                                 "\r\n";

// One upload record: the path may use backslashes or forward slashes, and the bytes may be empty
// or binary.
struct Record {
    std::string path;
    std::string bytes;
};

// Frames a record as a path line and a decimal size line, each ending in CRLF, then exactly that
// many bytes with nothing after them. For example {"a.txt", "alpha"} becomes
// "a.txt\r\n5\r\nalpha". The next record's path starts right after, so only the size line tells
// the reader where a record ends.
std::string recordBytes(const Record& record) {
    return record.path + "\r\n" + std::to_string(record.bytes.size()) + "\r\n" + record.bytes;
}

// The records as one body, announced exactly, after which the client ends its sending side.
ClientScript uploadFiles(const std::vector<Record>& records) {
    ClientScript script;
    for (const Record& record : records)
        script.bytes += recordBytes(record);
    script.closeAfterSending = true;
    // The announced length equals the bytes sent, so the body ends exactly after the last record.
    // Tests that need a short or malformed body build their script by hand instead.
    script.contentLength = static_cast<int64_t>(script.bytes.size());
    return script;
}

// Builds the expected reply body: wordBytes of each answer, in record order. In these cases 0
// answers a stored file and 1 a file that could not be stored.
std::string words(const std::vector<uint32_t>& values) {
    std::string bytes;
    for (uint32_t value : values)
        bytes += wordBytes(value);
    return bytes;
}

// Lists only the names directly inside the folder, without recursing. They are sorted so
// comparisons do not depend on directory order.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Seventy files spread over the root and a folder: more than are put in place together.
std::vector<Record> manyRecords() {
    std::vector<Record> records;
    // i % 3 == 0 sends 24 of the 70 records (i = 0, 3, …, 69) into sub and keeps 46 at the root.
    // Each record gets its own name and its own pattern arguments.
    for (unsigned i = 0; i < 70; ++i)
        records.push_back({(i % 3 == 0 ? "sub\\many " : "many ") + std::to_string(i), pattern(100 + i, i)});
    return records;
}

TEST(UploadFilesTest, StoresEveryRecordAndAnswersEach) {
    struct Case {
        const char* label;
        std::vector<Record> records;
        std::vector<uint32_t> answers;
    };
    const Case cases[] = {
        {"no records", {}, {}},
        {"one file", {{"one.bin", pattern(4096, 1)}}, {0}},
        {"three files, one empty, one in a folder",
         {{"a.txt", "alpha"}, {"empty.bin", ""}, {"sub\\deep.bin", pattern(70000, 2)}},
         {0, 0, 0}},
        {"forward slashes and non-ASCII names", {{"/sub/é 漢字.txt", "accents"}}, {0}},
        {"an existing file is replaced whole", {{"old.txt", "new"}}, {0}},
        {"the same name twice: the last one stays",
         {{"twice.txt", "first"}, {"twice.txt", "second"}},
         {0, 0}},
        {"seventy files in two folders", manyRecords(), std::vector<uint32_t>(70, 0)},
    };
    for (const Case& test : cases) {
        // Each case gets a fresh rig so files never carry over between cases. The sub folder and
        // old.txt are made first because the cases write into sub and replace old.txt with shorter
        // content.
        CommandRig rig;
        fs::create_directories(rig.inRoot("sub"));
        std::ofstream(rig.inRoot("old.txt"), std::ios::binary) << "old content that is longer";
        // The counter is global, so the check is on the difference. It must grow by exactly one
        // per answered record, and by zero for the empty request.
        const int32_t receivedBefore = receivedFileCount.load();
        CommandReply reply = rig.run(&CommandHandler::uploadFiles, uploadFiles(test.records));
        EXPECT_EQ(reply.raw, REPLY_HEADER + words(test.answers)) << test.label;
        EXPECT_EQ(receivedFileCount.load(), receivedBefore + static_cast<int32_t>(test.answers.size()))
            << test.label;
        // Paths are keyed with backslashes turned into slashes, so a later record with the same
        // name overwrites the earlier entry. "twice.txt" is therefore checked only against
        // "second".
        std::map<std::string, std::string> expected;
        for (const Record& record : test.records) {
            std::string relative = record.path;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            expected[relative] = record.bytes;
        }
        for (const auto& [relative, bytes] : expected)
            EXPECT_TRUE(readTextFile(rig.inRoot(relative)) == bytes) << test.label << ": " << relative;
        // Neither folder the cases write into may keep a hidden file once the request is over.
        EXPECT_TRUE(hiddenFiles(rig.root()).empty()) << test.label;
        EXPECT_TRUE(hiddenFiles(rig.inRoot("sub")).empty()) << test.label;
    }
}

TEST(UploadFilesTest, AFileThatCannotBeStoredIsAnsweredOneAndTheOthersGoOn) {
    struct Case {
        const char* label;
        std::string path;
    };
    const Case cases[] = {
        {"missing folder", "missing\\up.bin"},
        {"a folder's path", "folder"},
        {"the root", ""},
        {"a pipe", "pipe"},
    };
    for (const Case& test : cases) {
        CommandRig rig;
        fs::create_directories(rig.inRoot("folder"));
        // The FIFO is made in each new rig so the "pipe" case has a non-regular file to write to.
        ASSERT_EQ(::mkfifo(rig.inRoot("pipe").c_str(), 0600), 0);
        // The unstorable record sits between two ordinary ones. Expecting 0, 1, 0 shows the
        // failure is answered in its own place and the record after it is still stored.
        CommandReply reply = rig.run(
            &CommandHandler::uploadFiles,
            uploadFiles({{"before.bin", "before"}, {test.path, pattern(20000, 3)}, {"after.bin", "after"}}));
        EXPECT_EQ(reply.raw, REPLY_HEADER + words({0, 1, 0})) << test.label;
        EXPECT_EQ(readTextFile(rig.inRoot("before.bin")), "before") << test.label;
        EXPECT_EQ(readTextFile(rig.inRoot("after.bin")), "after") << test.label;
        // The missing folder must not be created along the way, and nothing may land in the folder
        // beside the root.
        EXPECT_FALSE(fs::exists(rig.inRoot("missing"))) << test.label;
        EXPECT_TRUE(namesIn(rig.outside()).empty()) << test.label;
        // The root holds exactly the two stored files and the two entries the test made itself, so
        // the failed record left no partial or temporary file.
        EXPECT_EQ(namesIn(rig.root()),
                  (std::vector<std::string>{"after.bin", "before.bin", "folder", "pipe"}))
            << test.label;
    }
}

TEST(UploadFilesTest, RecordsThatCannotBeFramedEndTheRequest) {
    // After such a record nothing more is read: where the next one would start is unknown.
    const std::string first = recordBytes({"first.bin", "first"});
    const std::string last = recordBytes({"last.bin", "last"});
    struct Case {
        const char* label;
        std::string middle;
    };
    // Each bad middle record sits between a good first and a good last record. A signed size,
    // letters, an empty line, 20 digits (even though the value is 5), a size larger than the
    // remaining body, and an overlong path line must all be refused.
    const Case cases[] = {
        {"size with a sign", "bad.bin\r\n+5\r\nabcde"},
        {"size with letters", "bad.bin\r\n5x\r\nabcde"},
        {"empty size line", "bad.bin\r\n\r\nabcde"},
        {"size of 20 digits", "bad.bin\r\n00000000000000000005\r\nabcde"},
        {"size beyond the body", "bad.bin\r\n999999\r\nabcde"},
        {"size near the largest number", "bad.bin\r\n9223372036854775807\r\nabcde"},
        {"a path line that does not fit", std::string(1500, 'p') + "\r\n5\r\nabcde"},
    };
    for (const Case& test : cases) {
        CommandRig rig(300);
        ClientScript script;
        script.bytes = first + test.middle + last;
        script.closeAfterSending = true;
        script.contentLength = static_cast<int64_t>(script.bytes.size());
        CommandReply reply = rig.run(&CommandHandler::uploadFiles, script);
        // Only two answers come back: 0 for first.bin and 1 for the bad record. last.bin gets no
        // answer and, as the next check shows, is never stored.
        EXPECT_EQ(reply.raw, REPLY_HEADER + words({0, 1})) << test.label;
        EXPECT_EQ(namesIn(rig.root()), std::vector<std::string>{"first.bin"}) << test.label;
    }
}

TEST(UploadFilesTest, ABodyThatStopsEarlyLeavesItsFileUnansweredAndUnstored) {
    const std::string data = pattern(3000, 5);
    struct Case {
        const char* label;
        std::string sentOfSecond; // what arrives of the second record
        bool closes;              // the client closes after sending; otherwise it falls silent
    };
    // The full second record; each case sends only a prefix of it, cut inside its bytes, inside
    // its size line, or right after its path line.
    const std::string second = recordBytes({"second.bin", data});
    const Case cases[] = {
        {"closed inside the bytes", second.substr(0, second.size() - 1000), true},
        {"closed inside the size line", "second.bin\r\n30", true},
        {"closed after the path line", "second.bin\r\n", true},
        {"silent inside the bytes", second.substr(0, second.size() - 1000), false},
    };
    for (const Case& test : cases) {
        CommandRig rig(300);
        std::ofstream(rig.inRoot("second.bin"), std::ios::binary) << "old";
        ClientScript script;
        script.bytes = recordBytes({"first.bin", "first"}) + test.sentOfSecond;
        script.closeAfterSending = test.closes;
        // The announced length covers the whole second record, so in every case the body falls
        // short of it. The handler learns this either from the close or from the silence.
        script.contentLength =
            static_cast<int64_t>(recordBytes({"first.bin", "first"}).size() + second.size());
        CommandReply reply = rig.run(&CommandHandler::uploadFiles, script);
        // Only first.bin is answered. The cut-off second record gets no word, and the existing
        // second.bin keeps "old" instead of the part that arrived.
        EXPECT_EQ(reply.raw, REPLY_HEADER + words({0})) << test.label;
        EXPECT_EQ(readTextFile(rig.inRoot("second.bin")), "old") << test.label;
        EXPECT_EQ(namesIn(rig.root()), (std::vector<std::string>{"first.bin", "second.bin"})) << test.label;
    }
}

TEST(UploadFilesTest, PathsThatClimbOutLandInsideTheRoot) {
    CommandRig rig;
    CommandReply reply =
        rig.run(&CommandHandler::uploadFiles,
                uploadFiles({{"..\\..\\outside\\climbed.bin", "one"}, {"/../two.bin", "two"}}));
    // The record that climbs two levels into "outside" is answered 1 and writes nothing there.
    // "/../two.bin" is answered 0 and ends up as two.bin directly in the root.
    EXPECT_EQ(reply.raw, REPLY_HEADER + words({1, 0}));
    EXPECT_TRUE(namesIn(rig.outside()).empty());
    EXPECT_EQ(namesIn(rig.root()), std::vector<std::string>{"two.bin"});
    EXPECT_EQ(readTextFile(rig.inRoot("two.bin")), "two");
}

TEST(UploadFilesTest, AWriteFailureAnswersOneAndEndsTheRequest) {
    // A file size limit makes the second kilobyte fail to be written; done in a child process so
    // that the limit stays there. The file it would have replaced stays as it was.
    CommandRig rig;
    std::ofstream(rig.inRoot("big.bin"), std::ios::binary) << "old content";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // With SIGXFSZ ignored, going over the size limit fails the write instead of killing the
    // child. The child checks the reply itself and reports the result only through its exit
    // status, because its gtest results would never reach the parent.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CommandReply reply = rig.run(
            &CommandHandler::uploadFiles,
            uploadFiles({{"small.bin", "small"}, {"big.bin", pattern(5000)}, {"after.bin", "after"}}));
        ::_exit(reply.raw == REPLY_HEADER + words({0, 1}) ? 0 : 1);
    }
    // The parent checks the files: small.bin is stored, after.bin never appears because the
    // request ended at the failure, and big.bin keeps its old content.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readTextFile(rig.inRoot("big.bin")), "old content");
    EXPECT_EQ(readTextFile(rig.inRoot("small.bin")), "small");
    EXPECT_EQ(namesIn(rig.root()), (std::vector<std::string>{"big.bin", "small.bin"}));
}

TEST(UploadFilesTest, KeepsTheReplacedFilesPermissions) {
    CommandRig rig;
    std::ofstream(rig.inRoot("kept.txt"), std::ios::binary) << "old";
    ASSERT_EQ(::chmod(rig.inRoot("kept.txt").c_str(), 0640), 0);
    CommandReply reply = rig.run(&CommandHandler::uploadFiles, uploadFiles({{"kept.txt", "new"}}));
    EXPECT_EQ(reply.raw, REPLY_HEADER + words({0}));
    struct stat status {};
    ASSERT_EQ(::stat(rig.inRoot("kept.txt").c_str(), &status), 0);
    // The mask keeps all permission bits, including setuid, setgid and sticky. Replacing the file
    // must carry 0640 over instead of giving the new file a default mode.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(readTextFile(rig.inRoot("kept.txt")), "new");
}

} // namespace
