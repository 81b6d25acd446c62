// The real program serving web content: start page, client package, files, commands without a
// reply, traversal attempts, the lingering close and the program's own options.
#include "tests/support/RawExchange.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own program folder. SetUp copies the server binary into it, adds a start
// page, a package, sample files, and two symlinks that lead to a secret outside it, then starts
// the server from that copy with a separate root folder. The get helper sends one HTTP/1.1 GET
// through exchange, startPageFor builds the page expected for an address, and contentType pulls
// the Content-Type value out of a reply. Two further tests run the binary directly and check its
// exit codes for a busy port and for its options.
const std::string START_PAGE = "<html><title>[ip]</title><body>at [ip] and [IP] and [ip</body></html>[ip";

// A program folder of the test's own: a copy of the server with its web files, beside a secret
// that must never be served.
class WebContentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        programFolder = outer.file("program");
        fs::create_directories(programFolder + "/sub");
        fs::copy_file(binaryFolder() + "/kelvane-server", programFolder + "/kelvane-server");
        writeTextFile(programFolder + "/default.html", START_PAGE);
        // The package holds a zero byte, so its length of 14 is given explicitly; without it the
        // std::string constructor would stop at the zero and write only "CAB".
        writeTextFile(programFolder + "/Qormix.cab", std::string("CAB\0\x01\x02package", 14));
        writeTextFile(programFolder + "/logo.GIF", "GIF89a-logo");
        writeTextFile(programFolder + "/notes.txt", "plain notes");
        writeTextFile(programFolder + "/a", "short name");
        writeTextFile(programFolder + "/sub/inner.htm", "inner page");
        writeTextFile(outer.file("secret.txt"), "TOP-SECRET");
        // link.txt points at the secret file and outside points at the folder above the program
        // folder, so serving either one would expose TOP-SECRET; the traversal test requests both.
        fs::create_symlink(outer.file("secret.txt"), programFolder + "/link.txt");
        fs::create_symlink(outer.path(), programFolder + "/outside");
        fs::create_directories(root.path());
        // The server runs from the copy in programFolder, so the web files written beside that
        // copy are the ones it can serve.
        server = ServerProcess::start({.root = root.path(),
                                       .registry = root.file("registry.reg"),
                                       .program = programFolder + "/kelvane-server"});
        // A fatal assertion in SetUp skips the test body, so no test ever dereferences a null
        // server.
        ASSERT_NE(server, nullptr);
    }

    std::string get(const std::string& url, const std::string& extraHeaders = "Host: 10.1.2.3\r\n") {
        return exchange(server->port(), "GET " + url + " HTTP/1.1\r\n" + extraHeaders + "\r\n");
    }
    std::string startPageFor(const std::string& address) {
        // Only the exact lower-case token "[ip]" is replaced; for "1.2" the title becomes "1.2",
        // while "[IP]" and both cut-off "[ip" stay as written.
        return std::regex_replace(START_PAGE, std::regex(R"(\[ip\])"), address);
    }
    static std::string contentType(const std::string& reply) {
        std::smatch match;
        // A reply without a Content-Type header gives an empty string, which fails any expected
        // type.
        return std::regex_search(reply, match, std::regex("Content-Type: ([^\r]*)\r\n")) ? match[1].str()
                                                                                         : "";
    }

    TemporaryFolder outer;
    TemporaryFolder root;
    std::string programFolder;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(WebContentTest, StartPageReplacesTheAddressToken) {
    std::string reply = get("/", "Host: 192.168.0.5\r\n");
    // Only the header block is compared: find gives the start of the first blank line, and +4
    // keeps its CRLFCRLF.
    EXPECT_EQ(
        reply.substr(0, reply.find("\r\n\r\n") + 4),
        "HTTP/1.1 200 OK\r\nCache-Control: no-cache, must-revalidate\r\nContent-Type: text/html\r\n"
        "Connection: close\r\nCommand-ID: 0\r\nX-Frame-Options: DENY\r\nX-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n\r\n");
    EXPECT_EQ(replyBody(reply), startPageFor("192.168.0.5"));

    // A 20-character Host is expected as its first 15 characters.
    EXPECT_EQ(replyBody(get("/", "Host: abcdefghijklmnopqrst\r\n")), startPageFor("abcdefghijklmno"));
    // The expected "bxb" shows that angle brackets and slashes are dropped while the letters stay.
    EXPECT_EQ(replyBody(get("/", "Host: <b>x</b>\r\n")), startPageFor("bxb"))
        << "markup never enters the page";

    // With no Host header the substituted text is not fixed here, so only the handling of the
    // tokens is checked.
    std::string withoutHost = replyBody(get("/", ""));
    EXPECT_EQ(withoutHost.find("[ip]"), std::string::npos) << "every whole token is replaced";
    // The last three characters are the cut-off "[ip" at the very end of START_PAGE.
    EXPECT_EQ(withoutHost.substr(withoutHost.size() - 3), "[ip") << "a token cut off by the end stays";
    EXPECT_NE(withoutHost.find("[IP]"), std::string::npos);

    // A raw exchange is used because get always sends GET.
    std::string post = exchange(server->port(), "POST / HTTP/1.1\r\nHost: 192.168.0.5\r\n\r\n");
    EXPECT_EQ(replyBody(post), startPageFor("192.168.0.5")) << "POST is answered like GET";
}

TEST_F(WebContentTest, ServesFilesWithTheirContentTypes) {
    struct Case {
        const char* url;
        const char* type;
        std::string body;
    };
    // The upper-case "/QORMIX.CAB" names the file Qormix.cab, a backslash works like a slash, a
    // missing file and a folder both give the start page, and ".txt" gets
    // application/octet-stream.
    const Case cases[] = {
        {.url = "/QORMIX.CAB",
         .type = "application/octet-stream",
         .body = std::string("CAB\0\x01\x02package", 14)},
        {.url = "/logo.GIF", .type = "image/gif", .body = "GIF89a-logo"},
        {.url = "/notes.txt", .type = "application/octet-stream", .body = "plain notes"},
        {.url = "/a", .type = "text/html", .body = "short name"},
        {.url = "/sub/inner.htm", .type = "text/html", .body = "inner page"},
        {.url = "/sub\\inner.htm", .type = "text/html", .body = "inner page"},
        {.url = "/missing.html", .type = "text/html", .body = startPageFor("10.1.2.3")},
        {.url = "/sub", .type = "text/html", .body = startPageFor("10.1.2.3")},
    };
    for (const auto& test : cases) {
        std::string reply = get(test.url);
        EXPECT_EQ(contentType(reply), test.type) << test.url;
        EXPECT_EQ(replyBody(reply), test.body) << test.url;
        // No reply carries a length; the body ends where the server closes the connection.
        EXPECT_EQ(reply.find("Content-Length"), std::string::npos) << test.url;
    }
}

TEST_F(WebContentTest, CommandsWithoutAReplyAndUnknownNumbers) {
    // These four command numbers get no bytes at all; closed confirms that the server ended the
    // connection in an orderly way within the wait.
    for (int command : {3002, 3003, 3007, 3008}) {
        bool closed = false;
        std::string reply =
            exchange(server->port(), "GET / HTTP/1.1\r\nCommand-ID: " + std::to_string(command) + "\r\n\r\n",
                     5000, &closed);
        EXPECT_EQ(reply, "") << command;
        EXPECT_TRUE(closed) << command;
    }
    // Unknown, non-numeric and negative command IDs fall back to the start page, and the reply
    // still reports Command-ID 0.
    for (const char* command : {"3004", "3017", "99999", "abc", "-1"}) {
        std::string reply = get("/", std::string("Host: 10.1.2.3\r\nCommand-ID: ") + command + "\r\n");
        EXPECT_EQ(replyBody(reply), startPageFor("10.1.2.3")) << command;
        EXPECT_NE(reply.find("Command-ID: 0\r\n"), std::string::npos) << command;
    }
}

TEST_F(WebContentTest, UrlsNeverLeaveTheProgramFolder) {
    // The attempts cover dot-dot segments, percent-encoded dots and slashes, backslashes, a double
    // slash, both outward symlinks, a URL without a leading slash, and a 1201-character name. Each
    // one must get the start page and nothing from the secret or from a passwd file.
    const std::string attempts[] = {
        "/../secret.txt",
        "/../../../../../../etc/passwd",
        "/sub/../../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E%2Fsecret.txt",
        "/..\\secret.txt",
        "\\..\\..\\secret.txt",
        "//etc/passwd",
        "/link.txt",
        "/outside/secret.txt",
        "/outside/program/default.html",
        "/./../secret.txt",
        "..",
        "/sub/./../../program/../secret.txt",
        "/" + std::string(1200, 'a'),
    };
    for (const std::string& attempt : attempts) {
        std::string reply = get(attempt);
        EXPECT_EQ(replyBody(reply), startPageFor("10.1.2.3")) << attempt;
        EXPECT_EQ(reply.find("TOP-SECRET"), std::string::npos) << attempt;
        EXPECT_EQ(reply.find("root:"), std::string::npos) << attempt;
    }
    // A request line of one word has no URL, so the server serves the start page.
    EXPECT_EQ(replyBody(exchange(server->port(), "GARBAGE\r\nHost: 10.1.2.3\r\n\r\n")),
              startPageFor("10.1.2.3"))
        << "a request line with one word has no URL";
}

TEST_F(WebContentTest, UnreadRequestBodyDoesNotCostTheReply) {
    // The server reads no body for the start page; closing on unread bytes must not reset the
    // connection before the client has the whole page.
    int client = connectLoopback(server->port());
    ASSERT_GE(client, 0);
    // The 4 MiB body is large enough that bytes are still unread when the server closes after
    // replying.
    std::string body(4 * 1024 * 1024, 'x');
    std::string request =
        "POST / HTTP/1.1\r\nHost: 10.9.8.7\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // Sending runs on its own thread because the server stops reading; sending on this thread
    // could block before the reply is ever read.
    std::thread sender([&] { sendBytes(client, request + body); });
    bool closed = false;
    std::string reply = readUntilClosed(client, 10000, &closed);
    // The join comes after the read, once the close has let sendBytes return.
    sender.join();
    EXPECT_TRUE(closed) << "ended by an orderly close, not a reset";
    EXPECT_EQ(replyBody(reply), startPageFor("10.9.8.7"));
    ::close(client);
}

TEST_F(WebContentTest, TerminationStopsTheServerEvenWhileAClientIsConnected) {
    int client = connectLoopback(server->port());
    ASSERT_GE(client, 0);
    // Half a request line keeps the server waiting on this client; the sleep gives it time to
    // accept the connection and start reading.
    sendBytes(client, "GET / HT");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server->stop(), 0);
    // Stopping must end the process with status 0 within five seconds, despite the unfinished
    // request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ::close(client);
}

// A second instance is asked to listen on the port the first already holds.
TEST(ServerProgramTest, PortInUseIsReportedAndExitsWithOne) {
    TemporaryFolder root;
    auto first = ServerProcess::start({.root = root.path(), .registry = root.file("r.reg")});
    ASSERT_NE(first, nullptr);
    std::string output, errors;
    int status =
        runProgram({binaryFolder() + "/kelvane-server", "--headless", "--port", std::to_string(first->port()),
                    "--root", root.path(), "--registry", root.file("r.reg")},
                   &output, &errors, 10000);
    EXPECT_EQ(status, 1);
    // The message names port 80 whatever port was requested.
    EXPECT_NE(errors.find("Can not start server. Make sure port 80 was not in use."), std::string::npos)
        << errors;
}

TEST(ServerProgramTest, HelpVersionAndBadOptions) {
    std::string output, errors;
    EXPECT_EQ(runProgram({binaryFolder() + "/kelvane-server", "--help"}, &output, &errors), 0);
    EXPECT_NE(output.find("--root"), std::string::npos);
    EXPECT_EQ(runProgram({binaryFolder() + "/kelvane-server", "--version"}, &output, &errors), 0);
    EXPECT_NE(output.find("kelvane-server"), std::string::npos);
    // A non-numeric port value and an unknown option both exit with 2, unlike the runtime
    // failure's 1.
    EXPECT_EQ(runProgram({binaryFolder() + "/kelvane-server", "--port", "banana"}, &output, &errors), 2);
    EXPECT_EQ(runProgram({binaryFolder() + "/kelvane-server", "--frobnicate"}, &output, &errors), 2);
}

} // namespace
