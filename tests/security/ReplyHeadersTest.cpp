// Reply headers that keep other sites out: never an Access-Control-Allow-* header, and the start
// page may not be framed, sniffed or named in a referrer.
#include "tests/security/SecurityFixture.h"
#include "tests/support/RawExchange.h"

#include <cctype>

namespace {

using ReplyHeadersTest = SecurityFixture;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowered(std::string text) {
    for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return text;
}

// The requests cover a cross-origin page, a preflight, a missing file, a command refused for lack
// of a session, Get Configure, the password check, a download and Get Features; served and refused
// replies alike must lack the header.
TEST_F(ReplyHeadersTest, NoReplyEverAllowsOtherOrigins) {
    startServer(passwordRegistry(), {"--require-password"});
    writeFile(root("a.txt"), "a");
    const std::string origin = "Origin: http://evil.example\r\n";
    const std::string host = loopbackHost();
    const std::string requests[] = {
        "GET / HTTP/1.1\r\n" + host + origin + "\r\n",
        "OPTIONS / HTTP/1.1\r\n" + host + origin +
            "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: command-id\r\n\r\n",
        "GET /missing.gif HTTP/1.1\r\n" + host + origin + "\r\n",
        "POST / HTTP/1.1\r\n" + host + origin + "Command-ID: 3001\r\nContent-Length: 2\r\n\r\n\r\n",
        "POST / HTTP/1.1\r\n" + host + "Command-ID: 3000\r\n\r\n",
        "POST / HTTP/1.1\r\n" + host + "Command-ID: 3013\r\nContent-Length: 8\r\n\r\nSecret\r\n",
        "POST / HTTP/1.1\r\n" + host + "Command-ID: 3005\r\nContent-Length: 7\r\n\r\na.txt\r\n",
        "POST / HTTP/1.1\r\n" + host + "Command-ID: 3100\r\n\r\n",
    };
    for (const std::string& request : requests) {
        std::string reply = exchange(server->port(), request);
        // A missing reply would contain no header at all, so an empty one fails here rather than
        // passing the check below.
        ASSERT_FALSE(reply.empty()) << request;
        // Lowering the whole header block makes the search find the header in any letter case.
        EXPECT_EQ(lowered(headerBlockOf(reply)).find("access-control-allow"), std::string::npos) << request;
    }
}

TEST_F(ReplyHeadersTest, TheStartPageCannotBeFramed) {
    startServer("");
    // A missing page gets the same three headers as the start page.
    for (std::string url : {"/", "/missing.html"}) {
        std::string reply =
            exchange(server->port(), "GET " + url + " HTTP/1.1\r\n" + loopbackHost() + "\r\n");
        EXPECT_EQ(headerValueOf(reply, "X-Frame-Options"), "DENY") << url;
        EXPECT_EQ(headerValueOf(reply, "X-Content-Type-Options"), "nosniff") << url;
        EXPECT_EQ(headerValueOf(reply, "Referrer-Policy"), "no-referrer") << url;
    }
    // Command replies keep their header as it was.
    std::string configuration = command(3000);
    // The whole command header block is compared, so an added header of any kind fails the test.
    EXPECT_EQ(headerBlockOf(configuration),
              "HTTP/1.1 200 OK\r\nCache-Control: no-cache, must-revalidate\r\n"
              "Content-Type: text/html\r\nConnection: close\r\nCommand-ID: 0\r\n\r\n");
}

} // namespace
