// kelvane put --resume, put -r and --verify against the real server.
#include "client/lib/UploadKey.h"
#include "tests/integration/ServerFixture.h"
#include "tests/support/PatternBytes.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Holds one run of the kelvane program: the exit status and the captured standard output and
// standard error.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Gives the file's modification time in nanoseconds: seconds × 1e9 plus nanoseconds, so 2 s and 5
// ns give 2000000005. If `stat` fails, the zero-filled struct gives 0.
uint64_t modifiedNanoseconds(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return static_cast<uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
           static_cast<uint64_t>(status.st_mtim.tv_nsec);
}

// The names below folder that uploads use on the way (never to be left behind).
std::vector<std::string> leftOvers(const std::string& folder) {
    // This iterator form throws on an unreadable or missing folder instead of returning an error
    // code.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kelvane-"))
            found.push_back(entry.path().string());
    return found;
}

// A tree snapshot with each file's content replaced by its size and a hash, to print short.
std::map<std::string, std::string> summaryOf(const std::map<std::string, std::string>& tree) {
    // Folder and link entries, marked by a leading "<", stay as they are, and so would a file
    // whose content starts with "<". `std::hash` is only stable within one process, which is
    // enough to compare two snapshots taken in the same run.
    std::map<std::string, std::string> summary;
    for (const auto& [name, content] : tree)
        summary[name] = content.starts_with("<") ? content
                                                 : std::to_string(content.size()) + " bytes, hash " +
                                                       std::to_string(std::hash<std::string>{}(content));
    return summary;
}

} // namespace

// Starts a server with no registry file before each test.
class KelvanePutTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        startServer();
    }

    CliRun kelvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {binaryFolder() + "/kelvane", "--port", std::to_string(server->port())});
        CliRun run;
        run.status = runProgram(arguments, &run.out, &run.err);
        return run;
    }
};

TEST_F(KelvanePutTest, ResumeGoesOnFromTheBytesTheServerKept) {
    // The earlier upload stops at `cut`, half of `total`.
    const size_t total = 3000000, cut = 1500000;
    const std::string content = pattern(total, 1);
    const std::string local = workspace.file("big.bin");
    writeFile(local, content);
    // Old content stays in place until an upload completes, as checked after the broken upload.
    writeFile(root("big.bin"), "old");
    // The key is built from the remote name, the size and the local modification time. The resume
    // step below expects kelvane to arrive at the same key from the same file, so it finds the
    // bytes the server held.
    const std::string key = kelvane::client::uploadKeyOf("big.bin", total, modifiedNanoseconds(local));

    // An earlier upload under the same key that broke off half way.
    size_t given = 0;
    // The source hands out at most `cut` bytes in all, then returns 0 while 3000000 were promised.
    // So `uploadFrom` ends with `LocalFailure`, and the server reports 1500000 bytes held.
    auto broken =
        client().uploadFrom("big.bin", total, key, 0, [&](char* buffer, size_t capacity) -> int64_t {
            size_t count = std::min(capacity, cut - given);
            std::memcpy(buffer, content.data() + given, count);
            given += count;
            return static_cast<int64_t>(count);
        });
    EXPECT_EQ(broken.error, kelvane::client::ClientError::LocalFailure) << broken.message;
    EXPECT_TRUE(broken.value.is(kelvane::client::UploadResult::Interrupted)) << broken.value.word;
    EXPECT_EQ(broken.value.held, cut);
    EXPECT_EQ(readFile(root("big.bin")), "old");

    CliRun resumed = kelvane({"put", "--resume", "--verify", local, "big.bin"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // The resume message shows the offset taken from the server, 1500000 of 3000000.
    EXPECT_NE(resumed.err.find("going on from byte 1500000 of 3000000 of big.bin"), std::string::npos)
        << resumed.err;
    EXPECT_TRUE(readFile(root("big.bin")) == content);
    // Neither the broken upload nor the resumed one may leave a ".kelvane-" file behind.
    EXPECT_TRUE(leftOvers(root()).empty());

    // Nothing held: the whole file goes, quietly; an edited file never goes on from old bytes.
    CliRun fresh = kelvane({"put", "--resume", local, "copy.bin"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.err, "");
    EXPECT_TRUE(readFile(root("copy.bin")) == content);
}

TEST_F(KelvanePutTest, FolderUploadKeepsTheTree) {
    const std::string local = workspace.file("tree");
    makeFolder(local);
    makeFolder(local + "/sub");
    makeFolder(local + "/sub/deeper");
    makeFolder(local + "/empty");
    writeFile(local + "/a.txt", "alpha");
    writeFile(local + "/with space.txt", "space");
    writeFile(local + "/sub/\xc3\xa9t\xc3\xa9.bin", pattern(200000, 2));
    writeFile(local + "/sub/deeper/z.bin", pattern(70000, 3));
    // The link points outside the tree. Each run must report it as skipped, and the expected
    // summary drops link entries.
    std::filesystem::create_symlink("/etc/passwd", local + "/link");

    struct Case {
        const char* label;
        std::vector<std::string> switches;
        std::string remote;
        std::string landed;
    };
    makeFolder(root("into"));
    // The cases cover a new named target, a trailing backslash that puts the tree under `into`
    // with the local folder's name ("into/tree"), and a second upload over the existing `copy`.
    const Case cases[] = {
        {"plain, named", {"-r"}, "copy", "copy"},
        {"resumable and verified, into a folder", {"-r", "--resume", "--verify"}, "into\\", "into/tree"},
        {"again over itself", {"--recursive", "--verify"}, "copy", "copy"},
    };
    std::map<std::string, std::string> expected = summaryOf(treeSnapshot(local));
    std::erase_if(expected, [](const auto& entry) { return entry.second.starts_with("<link"); });
    for (const Case& test : cases) {
        std::vector<std::string> words{"put"};
        words.insert(words.end(), test.switches.begin(), test.switches.end());
        // The local folder is given with a trailing slash. The second case still lands under the
        // name "tree".
        words.push_back(local + "/");
        words.push_back(test.remote);
        CliRun run = kelvane(words);
        EXPECT_EQ(run.status, 0) << test.label << ": " << run.err;
        EXPECT_NE(run.err.find("skipped"), std::string::npos) << test.label << ": the link is reported";
        // The comparison includes the empty folder, as a "<folder>" entry.
        EXPECT_EQ(summaryOf(treeSnapshot(root(test.landed))), expected) << test.label;
    }
    EXPECT_TRUE(leftOvers(root()).empty());
}

TEST_F(KelvanePutTest, GetAndPutVerifyAgainstTheServersHash) {
    const std::string content = pattern(1500000, 4);
    writeFile(root("server.bin"), content);
    CliRun get = kelvane({"get", "--verify", "server.bin", workspace.file("got.bin")});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(readFile(workspace.file("got.bin")) == content);
    CliRun put = kelvane({"put", "--verify", workspace.file("got.bin"), "again.bin"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_TRUE(readFile(root("again.bin")) == content);
}

// Switches that do not belong to a command are usage errors (status 2). The other cases are
// runtime failures (status 1), each with its own message.
TEST_F(KelvanePutTest, BadUsesAreRefusedPlainly) {
    writeFile(workspace.file("file.txt"), "x");
    makeFolder(workspace.file("folder"));
    struct Case {
        const char* label;
        std::vector<std::string> words;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a switch of another command", {"ls", "--resume"}, 2, "not a switch of this command"},
        {"verify on a listing", {"rm", "--verify", "x"}, 2, "not a switch of this command"},
        {"-r without a folder", {"put", "-r", workspace.file("file.txt"), "x"}, 1, "is not a folder"},
        {"-r of a missing folder", {"put", "-r", workspace.file("missing"), "x"}, 1, "is not a folder"},
        {"a folder without -r", {"put", workspace.file("folder"), "x"}, 1, "put -r uploads a folder"},
        {"-r into a missing folder",
         {"put", "-r", workspace.file("folder"), "no\\such"},
         1,
         "parent is missing"},
        {"resume into a missing folder",
         {"put", "--resume", workspace.file("file.txt"), "no\\x.txt"},
         1,
         "folder is missing"},
        {"verify a missing file", {"get", "--verify", "missing.bin", workspace.file("m")}, 1, "not found"},
    };
    for (const Case& test : cases) {
        CliRun run = kelvane(test.words);
        EXPECT_EQ(run.status, test.status) << test.label << ": " << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << test.label << ": " << run.err;
    }
    // After all the cases, nothing has reached the server's root.
    EXPECT_TRUE(treeSnapshot(root()).empty());
}

TEST_F(KelvanePutTest, FolderOfManySmallFilesGoesInGroupsAndLargeFilesWhole) {
    const std::string local = workspace.file("many");
    makeFolder(local);
    for (int folder = 0; folder < 3; ++folder) {
        const std::string sub = local + "/f" + std::to_string(folder);
        makeFolder(sub);
        for (int file = 0; file < 100; ++file)
            writeFile(sub + "/n" + std::to_string(file) + ".txt",
                      pattern(4096, static_cast<unsigned>(folder * 1000 + file)));
    }
    writeFile(local + "/empty.txt", "");
    // 256 × 1024 = 262144 bytes is counted with the small files, and one byte more is not. So the
    // 300 numbered files, `empty.txt` and this one make the 302 small files.
    writeFile(local + "/at-the-limit.bin", pattern(256 * 1024, 7));
    writeFile(local + "/past-the-limit.bin", pattern(256 * 1024 + 1, 8));
    writeFile(local + "/f1/large.bin", pattern(5000000, 9));

    CliRun run = kelvane({"put", "-r", local, "copy"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard error is not a terminal, so a clean run prints nothing there.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(summaryOf(treeSnapshot(root("copy"))), summaryOf(treeSnapshot(local)));
    EXPECT_TRUE(leftOvers(root()).empty());

    // The 302 small files went in a few requests, the two larger ones alone: one access log line
    // per request (Get Features, 4 folders, 2 uploads, then at least 5 groups of at most 64).
    auto logLines = [&](const char* holding) {
        size_t count = 0;
        std::istringstream lines(server->output());
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with("20") && line.find(holding) != std::string::npos ? 1 : 0;
        return count;
    };
    // The server may write its log lines after the client has exited, so this polls every 20 ms,
    // for up to 5 seconds, until 12 lines have appeared. 302 files in groups of at most 64 need at
    // least ceil(302 / 64) = 5 groups; with the 1 + 4 + 2 other requests, that makes 12.
    for (int wait = 0; wait < 250 && logLines(" 127.0.0.1 ") < 12; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(logLines(" 3006 "), 2u) << server->output();
    EXPECT_GE(logLines(" 3106 \"Upload Files.\""), 5u) << server->output();
    EXPECT_GE(logLines(" 127.0.0.1 "), 12u) << server->output();
    EXPECT_LE(logLines(" 127.0.0.1 "), 20u) << server->output();
}

TEST_F(KelvanePutTest, AGroupedFileTheServerCannotStoreIsReportedAndTheOthersArrive) {
    const std::string local = workspace.file("three");
    makeFolder(local);
    writeFile(local + "/a.txt", "alpha");
    writeFile(local + "/b.txt", "bravo");
    writeFile(local + "/c.txt", "charlie");
    // A folder where b.txt is to go: the group answers that it is not stored, and so does b.txt's
    // own upload.
    makeFolder(root("copy/b.txt"));

    CliRun run = kelvane({"put", "-r", local, "copy"});
    // One entry failed, so the whole run exits 1, but the other two files are still stored.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the server could not store \"copy\\b.txt\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of the folder's entries could not be uploaded"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(root("copy/a.txt")), "alpha");
    EXPECT_EQ(readFile(root("copy/c.txt")), "charlie");
    // The blocking folder is left as it was.
    EXPECT_TRUE(isFolder(root("copy/b.txt")));
    EXPECT_TRUE(leftOvers(root()).empty());
}
