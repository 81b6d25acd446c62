// kelvane get --resume, get -r and get --zip against the real server.
#include "tests/integration/ArchiveDownload.h"
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <filesystem>
#include <regex>

namespace {

// Runs the kelvane command-line client as a separate program against the fixture's server.
// kelvane() puts the binary path and the server's --port before each argument list and gathers the
// status and both streams into a CliRun. SetUp builds a patterned file of 3 MiB plus 17 bytes and
// a Docs tree holding a space in a name, a UTF-8 name, an empty folder and a nested copy of the
// big file. Each test then calls startServer itself. entityTagOf fetches a file's ETag with a HEAD
// request, so resume cases can store the server's current tag.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class CliDownloadTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        makeFolder(root());
        // The extra 17 bytes keep the size off a whole number of MiB.
        content.resize(3 * 1024 * 1024 + 17);
        for (size_t index = 0; index < content.size(); ++index)
            content[index] = static_cast<char>(index * 13 + (index >> 9));
        writeFile(root("big.bin"), content);
        makeFolder(root("Docs"));
        makeFolder(root("Docs/empty"));
        makeFolder(root("Docs/sub"));
        writeFile(root("Docs/a b.txt"), "spaced");
        writeFile(root("Docs/sub/caf\xC3\xA9.txt"), "accent");
        writeFile(root("Docs/sub/big.bin"), content);
    }

    CliRun kelvane(std::vector<std::string> arguments) {
        // The binary and --port go before the subcommand, as global options.
        arguments.insert(arguments.begin(),
                         {binaryFolder() + "/kelvane", "--port", std::to_string(server->port())});
        CliRun run;
        run.status = runProgram(arguments, &run.out, &run.err);
        return run;
    }

    std::string entityTagOf(const std::string& urlPath, const std::string& cookie = "") {
        std::string reply =
            exchange(server->port(),
                     "HEAD /.kelvane/file/" + urlPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie + "\r\n");
        std::smatch match;
        // If no ETag header is found, match[1] is unmatched and gives an empty string, which the
        // test rejects with ASSERT_FALSE.
        std::regex_search(reply, match, std::regex("\r\nETag: ([^\r\n]*)"));
        return match[1].str();
    }

    std::string content;
};

TEST_F(CliDownloadTest, ResumeContinuesOnlyTheSameVersion) {
    startServer();
    const std::string local = workspace.file("big.bin");
    const std::string tag = entityTagOf("big.bin");
    ASSERT_FALSE(tag.empty());
    const size_t held = 1024 * 1024;
    // The bytes already held are zeros here: only a ranged read leaves them in place.
    const std::string continued = std::string(held, '\0') + content.substr(held);
    struct Case {
        const char* label;
        std::optional<std::string> partial;
        std::string savedTag;
        std::string expected;
    };
    // Only a part whose saved tag equals the server's current tag is continued. A different tag or
    // a missing tag file makes the client fetch the whole file again.
    const Case cases[] = {
        {"nothing held", std::nullopt, "", content},
        {"a part held of the same version", std::string(held, '\0'), tag, continued},
        {"a part held of another version", std::string(held, '\0'), "\"old\"", content},
        {"a part without its tag", std::string(held, '\0'), "", content},
        {"everything held", content, tag, content},
    };
    for (const Case& row : cases) {
        // The file and both side files are removed so each case starts from its own setup; remove
        // just returns false when a file is absent.
        std::filesystem::remove(local);
        std::filesystem::remove(local + ".kelvane-part");
        std::filesystem::remove(local + ".kelvane-part-tag");
        if (row.partial)
            writeFile(local + ".kelvane-part", *row.partial);
        if (!row.savedTag.empty())
            writeFile(local + ".kelvane-part-tag", row.savedTag);
        CliRun run = kelvane({"get", "--resume", "big.bin", local});
        EXPECT_EQ(run.status, 0) << row.label << ": " << run.err;
        EXPECT_TRUE(readFile(local) == row.expected) << row.label;
        // After every successful run, neither side file may remain.
        EXPECT_FALSE(exists(local + ".kelvane-part")) << row.label;
        EXPECT_FALSE(exists(local + ".kelvane-part-tag")) << row.label;
    }
    CliRun missing = kelvane({"get", "--resume", "nothing.bin", workspace.file("nothing.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("was not found"), std::string::npos) << missing.err;
}

TEST_F(CliDownloadTest, FoldersAsTreesAndAsArchives) {
    startServer();
    CliRun tree = kelvane({"get", "-r", "Docs", workspace.file("copy")});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(treeSnapshot(workspace.file("copy")), treeSnapshot(root("Docs")));

    CliRun archive = kelvane({"get", "--zip", "Docs", workspace.file("docs.zip")});
    EXPECT_EQ(archive.status, 0) << archive.err;
    EXPECT_EQ(archiveProblems(workspace.file("docs.zip")), "");
    makeFolder(workspace.file("unzipped"));
    ASSERT_TRUE(extractArchive(workspace.file("docs.zip"), workspace.file("unzipped")));
    EXPECT_EQ(treeSnapshot(workspace.file("unzipped")), treeSnapshot(root("Docs")));

    // --zip on a file exits 1 and leaves no archive behind.
    CliRun notFolder = kelvane({"get", "--zip", "big.bin", workspace.file("no.zip")});
    EXPECT_EQ(notFolder.status, 1);
    EXPECT_FALSE(exists(workspace.file("no.zip")));
    // --zip together with -r is refused with 1, while --zip on ls is a usage error with 2.
    CliRun both = kelvane({"get", "--zip", "-r", "Docs"});
    EXPECT_EQ(both.status, 1);
    CliRun elsewhere = kelvane({"ls", "--zip"});
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_NE(elsewhere.err.find("--zip is not a switch of this command"), std::string::npos)
        << elsewhere.err;
}

TEST_F(CliDownloadTest, APasswordServerIsAskedOnce) {
    startServer(registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\""), {"--require-password"});
    const std::string local = workspace.file("big.bin");
    // The server was started with --require-password, so a run without --password is refused with
    // status 1.
    CliRun refused = kelvane({"get", "--resume", "big.bin", local});
    EXPECT_EQ(refused.status, 1);
    CliRun run = kelvane({"--password", "Secret", "get", "--resume", "big.bin", local});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(local) == content);
    // The same --password is enough for the archive download as well.
    CliRun archive = kelvane({"--password", "Secret", "get", "--zip", "Docs", workspace.file("docs.zip")});
    EXPECT_EQ(archive.status, 0) << archive.err;
    EXPECT_EQ(archiveProblems(workspace.file("docs.zip")), "");
}

} // namespace
