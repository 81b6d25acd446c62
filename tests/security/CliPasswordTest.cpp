// The kelvane program against a server that requires its password: --password, KELVANE_PASSWORD,
// and a clear failure without either.
#include "tests/security/SecurityFixture.h"

#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The exit status from runProgram, together with the program's standard output and standard error
// captured as text.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class CliPasswordTest : public SecurityFixture {
  protected:
    // Runs kelvane through env, so that the password variable is set or removed for it alone.
    CliRun kelvane(const std::string& passwordVariable, std::vector<std::string> arguments) {
        std::vector<std::string> words = {"/usr/bin/env"};
        // An empty passwordVariable chooses --unset, so no row can pass an empty password through
        // the variable, and the test's own KELVANE_PASSWORD never reaches the child.
        if (passwordVariable.empty())
            words.push_back("--unset=KELVANE_PASSWORD");
        else
            words.push_back("KELVANE_PASSWORD=" + passwordVariable);
        // --port comes before the row's arguments, so every run talks to this fixture's server
        // whatever options the row adds.
        words.insert(words.end(), {binaryFolder() + "/kelvane", "--port", std::to_string(server->port())});
        words.insert(words.end(), arguments.begin(), arguments.end());
        CliRun run;
        run.status = runProgram(words, &run.out, &run.err);
        return run;
    }
};

// Each row gives the expected exit status and a piece of text that standard output and standard
// error must each contain. An empty piece always passes, because finding "" returns 0. The rows
// show that --password beats a wrong KELVANE_PASSWORD, and that config answers without any
// password.
TEST_F(CliPasswordTest, CommandsCheckThePasswordWhenTheServerRequiresIt) {
    startServer(passwordRegistry(), {"--require-password"});
    writeFile(root("a.txt"), "alpha");
    writeFile(workspace.file("local.txt"), "uploaded");
    struct Case {
        const char* label;
        std::string variable;
        std::vector<std::string> arguments;
        int status;
        std::string outputHas;
        std::string errorsHave;
    };
    const Case cases[] = {
        {"no password anywhere", "", {"ls"}, 1, "", "--password"},
        {"--password", "", {"--password", "Secret", "ls"}, 0, "a.txt", ""},
        {"--password=", "", {"--password=Secret", "ls"}, 0, "a.txt", ""},
        {"the variable", "Secret", {"ls"}, 0, "a.txt", ""},
        {"the option wins", "wrong", {"--password", "Secret", "ls"}, 0, "a.txt", ""},
        {"a wrong password", "", {"--password", "wrong", "ls"}, 1, "", "does not match"},
        {"upload", "Secret", {"put", workspace.file("local.txt"), "b.txt"}, 0, "", ""},
        {"download", "Secret", {"get", "a.txt", workspace.file("got.txt")}, 0, "", ""},
        {"config needs none", "", {"config"}, 0, "Password required:       yes", ""},
    };
    // The rows share one server and one set of files, so the upload row creates b.txt and the
    // download row writes got.txt. Both files are checked after the loop.
    for (const Case& row : cases) {
        CliRun run = kelvane(row.variable, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.label << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(row.outputHas), std::string::npos) << row.label << ": " << run.out;
        EXPECT_NE(run.err.find(row.errorsHave), std::string::npos) << row.label << ": " << run.err;
    }
    EXPECT_EQ(readFile(root("b.txt")), "uploaded");
    EXPECT_EQ(readFile(workspace.file("got.txt")), "alpha");
}

// check-password exits with 0 on a match. With "SECRET", which differs only in case, it exits with
// 1 and prints "does not match" on standard error.
TEST_F(CliPasswordTest, CheckPasswordAnswersMatchOrNoMatch) {
    startServer(passwordRegistry(), {"--require-password"});
    EXPECT_EQ(kelvane("", {"check-password", "Secret"}).status, 0);
    CliRun wrong = kelvane("", {"check-password", "SECRET"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("does not match"), std::string::npos) << wrong.err;
}

// With neither the option nor the variable, and a terminal on its standard streams, kelvane must
// prompt "Password: ". The test answers through the pseudo-terminal, then requires that the typed
// password never appears in what the terminal shows. That would happen if echo were left on.
TEST_F(CliPasswordTest, OnATerminalItAsksWithoutEcho) {
    startServer(passwordRegistry(), {"--require-password"});
    writeFile(root("seen.txt"), "s");
    std::vector<std::string> words = {binaryFolder() + "/kelvane", "--port", std::to_string(server->port()),
                                      "ls"};
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
    // streams, and hands the parent the master side in terminal.
    pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child removes the variable and replaces itself with kelvane. _exit(127) is reached only
    // if execv fails, and it skips the test framework's exit handlers in the forked copy.
    if (child == 0) {
        ::unsetenv("KELVANE_PASSWORD");
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    std::string screen;
    bool answered = false;
    char buffer[4096];
    // Reads until the terminal stays silent for 20 seconds or read returns zero or an error, as it
    // does once the child has exited. The answer is written only once, the first time the prompt
    // appears in the accumulated screen.
    for (;;) {
        pollfd entry{terminal, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0)
            break;
        ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            break;
        screen.append(buffer, static_cast<size_t>(count));
        if (!answered && screen.find("Password: ") != std::string::npos) {
            answered = true;
            // Seven bytes: the six letters of the password and the newline that ends the line.
            ASSERT_EQ(::write(terminal, "Secret\n", 7), 7);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(answered) << screen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("seen.txt"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Secret"), std::string::npos) << "the password is not shown: " << screen;
}

} // namespace
