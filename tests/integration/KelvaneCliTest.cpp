// The kelvane program against the real server: one run of each command, failures and exit statuses.
#include "tests/integration/ServerFixture.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Holds one run of the kelvane program as `runProgram` reports it: the exit status, then
// everything written to standard output and standard error.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};
} // namespace

// Serves a root with a registry that turns on the password check, sets the password and names a
// device initial folder, so `config` and `check-password` have values to show.
class KelvaneCliTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // The doubled backslashes in the C++ literal reach the registry file still escaped. The
        // `config` check below expects the folder printed as plain "My Documents", with no
        // backslashes around it.
        startServer(registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\"\n"
                                 "\"PInitPath\"=\"\\\\My Documents\\\\\""));
    }

    // Puts the program path and `--port` of the running server in front of the given words, so
    // callers start at the command name. It needs a started server, since it reads
    // `server->port()`.
    CliRun kelvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {binaryFolder() + "/kelvane", "--port", std::to_string(server->port())});
        CliRun run;
        run.status = runProgram(arguments, &run.out, &run.err);
        return run;
    }
};

TEST_F(KelvaneCliTest, EveryCommandEndToEnd) {
    // The bytes come from `i * 7 + (i >> 8)`, so chunks stored at a wrong offset would differ. For
    // example, i = 256 gives 1792 + 1 = 1793, which becomes 1 as a char.
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + (i >> 8));
    writeFile(workspace.file("local.bin"), content);

    CliRun config = kelvane({"config"});
    EXPECT_EQ(config.status, 0) << config.err;
    EXPECT_NE(config.out.find("Password required:       yes"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("Device initial folder:   My Documents\n"), std::string::npos) << config.out;

    // The password check is case-sensitive: only the letter case differs in the refused run, and
    // it exits with status 1.
    EXPECT_EQ(kelvane({"check-password", "Secret"}).status, 0);
    CliRun wrong = kelvane({"check-password", "secret"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("does not match"), std::string::npos) << wrong.err;

    EXPECT_EQ(kelvane({"mkdir", "docs"}).status, 0);
    EXPECT_TRUE(isFolder(root("docs")));
    // Making a folder that already exists is a failure (status 1), not a silent success.
    CliRun again = kelvane({"mkdir", "docs"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists as a folder"), std::string::npos) << again.err;

    // Remote paths use backslashes; `root()` paths are the test's own local view and use slashes.
    CliRun put = kelvane({"put", workspace.file("local.bin"), "docs\\data.bin"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.err, ""); // no progress bar when standard error is not a terminal
    EXPECT_TRUE(readFile(root("docs/data.bin")) == content);
    // A remote path ending in a backslash names a folder, and the local file keeps its name
    // ("local.bin") inside it.
    EXPECT_EQ(kelvane({"put", workspace.file("local.bin"), "docs\\"}).status, 0);
    EXPECT_TRUE(exists(root("docs/local.bin")));

    CliRun list = kelvane({"ls", "-l", "docs"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The long listing shows the 300000-byte size followed by two spaces.
    EXPECT_NE(list.out.find("300000  "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" data.bin\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" local.bin\n"), std::string::npos) << list.out;
    CliRun top = kelvane({"ls", "-l"});
    // In a long listing, folders are marked by a leading "d ".
    EXPECT_NE(top.out.find("d "), std::string::npos) << top.out;
    EXPECT_NE(top.out.find(" docs\n"), std::string::npos) << top.out;

    CliRun get = kelvane({"get", "docs\\data.bin", workspace.file("back.bin")});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.err, "");
    EXPECT_TRUE(readFile(workspace.file("back.bin")) == content);
    // A failed download must not leave a local file behind.
    CliRun missing = kelvane({"get", "docs\\missing.bin", workspace.file("missing.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("was not found"), std::string::npos) << missing.err;
    EXPECT_FALSE(exists(workspace.file("missing.bin")));

    EXPECT_EQ(kelvane({"mv", "docs\\data.bin", "docs\\renamed.bin"}).status, 0);
    EXPECT_TRUE(exists(root("docs/renamed.bin")));
    // Moving onto a name that already exists is refused and leaves both files.
    CliRun moveOnto = kelvane({"mv", "docs\\local.bin", "docs\\renamed.bin"});
    EXPECT_EQ(moveOnto.status, 1);
    EXPECT_NE(moveOnto.err.find("cannot move"), std::string::npos) << moveOnto.err;

    EXPECT_EQ(kelvane({"rm", "docs\\renamed.bin"}).status, 0);
    EXPECT_FALSE(exists(root("docs/renamed.bin")));
    // A second removal of the same file fails, because it is gone.
    EXPECT_EQ(kelvane({"rm", "docs\\renamed.bin"}).status, 1);

    CliRun df = kelvane({"df"});
    EXPECT_EQ(df.status, 0) << df.err;
    EXPECT_NE(df.out.find(" bytes free ("), std::string::npos) << df.out;

    // `docs` still holds `local.bin` here, since the move onto `renamed.bin` was refused. So
    // `rmdir` is expected to remove a folder that is not empty.
    EXPECT_EQ(kelvane({"rmdir", "docs"}).status, 0);
    EXPECT_FALSE(exists(root("docs")));
    EXPECT_EQ(kelvane({"rmdir", "docs"}).status, 1);

    // Uploading into a folder that does not exist is a runtime failure (status 1).
    CliRun nowhere = kelvane({"put", workspace.file("local.bin"), "no-folder\\x.bin"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("could not store"), std::string::npos) << nowhere.err;

    // Too few arguments is a usage error (status 2), apart from runtime failures (status 1);
    // `--help` exits 0.
    EXPECT_EQ(kelvane({"put", workspace.file("local.bin")}).status, 2);
    EXPECT_EQ(kelvane({"get", "--help"}).status, 0);
}

// `forkpty` gives the child a pseudo-terminal as its standard streams, so kelvane sees a terminal
// and draws its progress bar for the 1 MiB upload.
TEST_F(KelvaneCliTest, ProgressBarOnATerminal) {
    writeFile(workspace.file("local.bin"), std::string(1 << 20, 'p'));
    std::vector<std::string> words = {binaryFolder() + "/kelvane",    "--port",
                                      std::to_string(server->port()), "put",
                                      workspace.file("local.bin"),    "shown.bin"};
    // `execv` needs a null-terminated array of `char*`. The pointers point into `words`, which is
    // not changed after this, so they stay valid.
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    int terminal = -1;
    // `forkpty` returns -1 on failure, 0 in the child and the child's pid in the parent;
    // `terminal` is the parent's end.
    pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // If `execv` fails, the child leaves with `_exit(127)`, so the forked copy never goes on into
    // the parent's test code.
    if (child == 0) {
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        pollfd entry{terminal, POLLIN, 0};
        // Each wait for output is capped at 20 seconds, so a hung program ends the loop instead of
        // stalling the test.
        if (::poll(&entry, 1, 20000) <= 0)
            break;
        ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            break; // the program ended and the terminal closed
        screen.append(buffer, static_cast<size_t>(count));
    }
    // The terminal is drained before `waitpid`. A child writing more than the terminal buffer
    // holds would otherwise block while the parent waits for it.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("local.bin"), std::string::npos) << screen;
    EXPECT_NE(screen.find("100%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/s"), std::string::npos) << screen;
    EXPECT_NE(screen.find("left"), std::string::npos) << screen;
    // 1 << 20 is 1048576 bytes, the whole file.
    EXPECT_EQ(readFile(root("shown.bin")).size(), 1u << 20);
}

TEST_F(KelvaneCliTest, ListsFoldersFirstInNameOrderAndRefusesAMissingFolder) {
    for (const char* folder : {"list", "list/zeta", "list/Alpha"})
        makeFolder(root(folder));
    for (const char* file : {"list/b10.txt", "list/b9.txt", "list/Apple.txt"})
        writeFile(root(file), "x");
    CliRun list = kelvane({"ls", "-l", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> names;
    // Splits the output into lines and takes each name after the last run of two spaces in its
    // line.
    for (size_t start = 0, end; (end = list.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = list.out.substr(start, end - start);
        names.push_back(line.substr(line.rfind("  ") + 2));
    }
    // Folders come first. Among files, "b9.txt" before "b10.txt" needs digit runs compared by
    // value, since plain byte order would put "b10" first.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "Apple.txt", "b9.txt", "b10.txt"}))
        << list.out;
    // Without -l, the names alone in the same order, folders marked.
    CliRun namesOnly = kelvane({"ls", "list"});
    EXPECT_EQ(namesOnly.status, 0) << namesOnly.err;
    EXPECT_EQ(namesOnly.out, "Alpha/\nzeta/\nApple.txt\nb9.txt\nb10.txt\n");

    makeFolder(root("empty"));
    CliRun empty = kelvane({"ls", "empty"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
    // A missing folder, a missing subfolder, a file and a missing path with a trailing backslash
    // are all refused the same way: status 1 and nothing on standard output.
    for (const char* missing : {"missing", "list\\missing", "list\\b9.txt", "missing\\deeper\\"}) {
        CliRun run = kelvane({"ls", missing});
        EXPECT_EQ(run.status, 1) << missing;
        EXPECT_NE(run.err.find("no such folder"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << missing;
    }
}

// `find` matches names regardless of letter case ("REPORT" finds "report.txt" and "Report
// final.txt"). It prints paths relative to the searched folder, indented by two spaces. No match
// still exits 0 with empty output, while a missing folder exits 1.
TEST_F(KelvaneCliTest, FindsNamesBelowAFolder) {
    for (const char* folder : {"tree", "tree/deep", "tree/deep/er"})
        makeFolder(root(folder));
    writeFile(root("tree/deep/er/Report final.txt"), "x");
    writeFile(root("tree/report.txt"), "x");
    writeFile(root("tree/other.txt"), "x");
    CliRun found = kelvane({"find", "REPORT", "tree"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("  report.txt\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("  deep\\er\\Report final.txt\n"), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("other.txt"), std::string::npos) << found.out;
    CliRun nothing = kelvane({"find", "nothing-like-this", "tree"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "");
    CliRun missing = kelvane({"find", "report", "no-such-folder"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such folder"), std::string::npos) << missing.err;
}
