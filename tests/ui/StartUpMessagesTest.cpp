// What kelvane-server says at start when something it needs is missing or wrong: one line each.
#include "tests/support/RawExchange.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/XvfbDisplay.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits (up to five seconds) until the server's output holds text.
bool waitForOutput(const ServerProcess& server, const std::string& text) {
    for (int i = 0; i < 250; ++i) {
        if (server.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A copy of the program, alone or with some of its files, in a folder of its own.
std::string copyProgram(const std::string& folder) {
    fs::create_directories(folder);
    const std::string program = folder + "/kelvane-server";
    fs::copy_file(binaryFolder() + "/kelvane-server", program, fs::copy_options::overwrite_existing);
    return program;
}

} // namespace

TEST(StartUpMessages, ARootFolderThatCannotBeServedEndsTheProgram) {
    TemporaryFolder folder;
    ASSERT_TRUE(writeTextFile(folder.file("plain.txt"), "not a folder"));
    fs::create_directories(folder.file("locked"));
    fs::permissions(folder.file("locked"), fs::perms::none);
    struct Case {
        std::string root;
        std::string error;
        bool needsPermissions; // the superuser reads every folder
    };
    const Case cases[] = {
        {folder.file("missing"),
         "kelvane-server: the root folder " + folder.file("missing") + " does not exist\n", false},
        {folder.file("missing/deeper"),
         "kelvane-server: the root folder " + folder.file("missing/deeper") + " does not exist\n", false},
        {folder.file("plain.txt"),
         "kelvane-server: the root folder " + folder.file("plain.txt") + " is not a folder\n", false},
        {folder.file("locked"),
         "kelvane-server: the root folder " + folder.file("locked") + " cannot be read (Permission denied)\n",
         true},
    };
    for (const Case& row : cases) {
        if (row.needsPermissions && ::geteuid() == 0)
            continue;
        std::string output, errors;
        int status = runProgram({binaryFolder() + "/kelvane-server", "--headless", "--port", "0", "--root",
                                 row.root, "--registry", folder.file("r.reg")},
                                &output, &errors, 10000);
        EXPECT_EQ(status, 2) << row.root;
        EXPECT_EQ(errors, row.error) << row.root;
        EXPECT_EQ(output, "") << row.root;
    }
    fs::permissions(folder.file("locked"), fs::perms::owner_all);
}

TEST(StartUpMessages, EachMissingPartHasItsLineAndTheServerGoesOn) {
    TemporaryFolder folder;
    fs::create_directories(folder.file("root"));
    const std::string alone = copyProgram(folder.file("alone/bin"));
    const std::string bin = folder.file("alone/bin");
    const std::string share = folder.file("alone/share/kelvane");
    const std::string lib = folder.file("alone/lib/kelvane");
    fs::create_directories(folder.file("settings-folder.reg"));
    ASSERT_TRUE(writeTextFile(folder.file("damaged.reg"), "this is no settings file\n[unterminated\n"));
    struct Case {
        const char* name;
        std::string program; // empty: the build's own, with every part beside it
        std::string registry;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {.name = "the build tree has every part",
         .registry = folder.file("r.reg"),
         .absent = {"no start page", "no client package", "no compression library", "libkelvane-remote.so",
                    "settings file"}},
        {.name = "the program alone",
         .program = alone,
         .registry = folder.file("r.reg"),
         .expected = {"kelvane-server: no start page: default.html is not in " + bin + " or " + share +
                          "; browsers get no page",
                      "kelvane-server: no client package: Qormix.cab is not in " + bin + " or " + share +
                          "; browsers cannot load the client",
                      "kelvane-server: no remote screen: libkelvane-remote.so is not in " + bin + " or " +
                          lib + "; screen sessions end at once",
                      "kelvane-server: no compression library: libquodra.so is not in " + bin + " or " + lib +
                          "; the screen is sent uncompressed"}},
        {.name = "a settings file that is a folder",
         .registry = folder.file("settings-folder.reg"),
         .expected = {"kelvane-server: the settings file " + folder.file("settings-folder.reg") +
                      " is not a file; settings are neither read from it nor saved to it"}},
        {.name = "a damaged settings file",
         .registry = folder.file("damaged.reg"),
         .expected = {"kelvane-server: the settings file " + folder.file("damaged.reg") +
                      " has lines that cannot be read; their values are ignored, and the next saving keeps "
                      "the file as it was in " +
                      folder.file("damaged.reg") + ".bad"}},
    };
    for (const Case& row : cases) {
        auto server = ServerProcess::start(
            {.root = folder.file("root"), .registry = row.registry, .program = row.program});
        ASSERT_NE(server, nullptr) << row.name;
        for (const std::string& line : row.expected)
            EXPECT_TRUE(waitForOutput(*server, "\n" + line + "\n")) << row.name << ": no line\n"
                                                                    << line << "\nin:\n"
                                                                    << server->output();
        EXPECT_TRUE(waitForOutput(*server, "Sent Files: 000")) << row.name;
        for (const std::string& text : row.absent)
            EXPECT_EQ(server->output().find(text), std::string::npos) << row.name << ": " << text;
        // Still serving: the configuration command answers.
        EXPECT_NE(exchange(server->port(), "GET / HTTP/1.1\r\nCommand-ID: 3000\r\n\r\n").find("HTTP/1.1 200"),
                  std::string::npos)
            << row.name;
        EXPECT_EQ(server->stop(), 0) << row.name;
    }
}

TEST(StartUpMessages, WithoutAnyScreenTheReasonIsSaid) {
    if (::access("/dev/fb0", R_OK) == 0)
        GTEST_SKIP() << "this machine has a readable framebuffer, which the screen sessions use";
    TemporaryFolder folder;
    auto server = ServerProcess::start(
        {.root = folder.path(), .registry = folder.file("r.reg"), .environment = {{"DISPLAY", ""}}});
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(waitForOutput(*server,
                              "\nkelvane-server: no remote screen: no X display (DISPLAY is not set) and "
                              "/dev/fb0 cannot be read; screen sessions end at once\n"))
        << server->output();
}

TEST(StartUpMessages, AnInstalledTreeFindsItsFilesBesideTheProgramFolder) {
    TemporaryFolder folder;
    fs::create_directories(folder.file("root"));
    const std::string program = copyProgram(folder.file("usr/bin"));
    fs::create_directories(folder.file("usr/share/kelvane"));
    fs::create_directories(folder.file("usr/lib/kelvane"));
    ASSERT_TRUE(writeTextFile(folder.file("usr/share/kelvane/default.html"), "<p>installed page [ip]</p>"));
    ASSERT_TRUE(writeTextFile(folder.file("usr/share/kelvane/Qormix.cab"), "package"));
    for (const char* library : {"libquodra.so", "libkelvane-remote.so"})
        fs::copy_file(binaryFolder() + "/" + library, folder.file("usr/lib/kelvane/") + library);
    auto server = ServerProcess::start(
        {.root = folder.file("root"), .registry = folder.file("r.reg"), .program = program});
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(waitForOutput(*server, "Sent Files: 000"));
    for (const char* text : {"no start page", "no client package", "libkelvane-remote.so", "libquodra.so"})
        EXPECT_EQ(server->output().find(text), std::string::npos) << text << " in:\n" << server->output();
    EXPECT_EQ(replyBody(exchange(server->port(), "GET / HTTP/1.1\r\nHost: here\r\n\r\n")),
              "<p>installed page here</p>");
    EXPECT_EQ(replyBody(exchange(server->port(), "GET /qormix.cab HTTP/1.1\r\n\r\n")), "package");
}

TEST(StartUpMessages, APortInUseIsNamedInTheLog) {
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    TemporaryFolder folder;
    std::string output, errors;
    int status = runProgram({binaryFolder() + "/kelvane-server", "--headless", "--port", port, "--root",
                             folder.path(), "--registry", folder.file("r.reg")},
                            &output, &errors, 20000);
    ::close(blocker);
    EXPECT_EQ(status, 1);
    EXPECT_NE(
        output.find("kelvane-server: Can not start server. Make sure port " + port + " was not in use.\n"),
        std::string::npos)
        << output;
}

TEST(StartUpMessages, AnXDisplayThatCannotServeTheScreenIsNamedWithWhatItLacks) {
    TemporaryFolder folder;
    fs::create_directories(folder.file("root"));
    XvfbDisplay withoutXTest("XTEST");
    ASSERT_TRUE(withoutXTest.running());
    XvfbDisplay complete;
    ASSERT_TRUE(complete.running());
    struct Case {
        std::string display;
        std::string expected; // empty: no line about the display
    };
    const Case cases[] = {
        {":987", "kelvane-server: no remote screen: the X display :987 cannot be opened; screen sessions end "
                 "at once"},
        {withoutXTest.displayName(), "kelvane-server: no remote input through X: the X display " +
                                         withoutXTest.displayName() +
                                         " lacks the XTEST extension; the mouse and keyboard of remote "
                                         "sessions go to /dev/uinput instead, "
                                         "when it can be opened"},
        {complete.displayName(), ""},
    };
    for (const Case& row : cases) {
        auto server = ServerProcess::start({.root = folder.file("root"),
                                            .registry = folder.file("r.reg"),
                                            .environment = {{"DISPLAY", row.display}}});
        ASSERT_NE(server, nullptr) << row.display;
        EXPECT_TRUE(waitForOutput(*server, "Sent Files: 000")) << row.display;
        if (row.expected.empty())
            EXPECT_EQ(server->output().find("X display"), std::string::npos) << server->output();
        else
            EXPECT_NE(server->output().find("\n" + row.expected + "\n"), std::string::npos)
                << server->output();
    }
}
