// Host and Origin through the real server: commands only for this machine's names and literal
// addresses, and only from its own pages; the start page and package whatever the Host.
#include "tests/security/SecurityFixture.h"
#include "tests/support/RawExchange.h"

namespace {

using HostOriginTest = SecurityFixture;

const std::string FORBIDDEN = "HTTP/1.1 403 Forbidden";
const std::string OK = "HTTP/1.1 200 OK";

TEST_F(HostOriginTest, CommandsAnswerOnlyForTheirOwnNames) {
    startServer("", {"--allow-host", "files.home.arpa", "--allow-host", "nas.example"});
    const std::string port = std::to_string(server->port());
    struct Case {
        std::string headers;
        bool served;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", true},
        {"Host: 127.0.0.1\r\n", true},
        {"Host: 10.20.30.40:" + port + "\r\n", true},
        {"Host: [::1]:" + port + "\r\n", true},
        {"Host: localhost:" + port + "\r\n", true},
        {"Host: LocalHost\r\n", true},
        {"Host: files.home.arpa:" + port + "\r\n", true},
        {"Host: NAS.example\r\n", true},
        {"", true}, // no Host: no browser sent it
        {"Host: evil.example:" + port + "\r\n", false},
        {"Host: evil.example\r\n", false},
        {"Host: files.home.arpa.evil.example\r\n", false},
        {"Host: 127.0.0.1.nip.io:" + port + "\r\n", false},
        {"Host: \r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", true},
        {"Host: localhost:" + port + "\r\nOrigin: http://LOCALHOST:" + port + "\r\n", true},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:1\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", false},
        {"Origin: http://127.0.0.1:" + port + "\r\n", false},
    };
    for (const Case& row : cases) {
        // The file is written again for every row, so whether it survives tells apart this row's
        // served or refused delete.
        writeFile(root("victim.txt"), "victim");
        std::string listing = command(3001, "\r\n", row.headers);
        EXPECT_EQ(statusLineOf(listing), row.served ? OK : FORBIDDEN) << row.headers;
        std::string deletion = command(3009, "victim.txt\r\n", row.headers);
        EXPECT_EQ(statusLineOf(deletion), row.served ? OK : FORBIDDEN) << row.headers;
        // A served delete removes the file and a refused one leaves it, so its existence must be
        // the opposite of served.
        EXPECT_EQ(exists(root("victim.txt")), !row.served)
            << "a refused delete acts on nothing: " << row.headers;
        // Get Configure and the password check follow the same rules.
        EXPECT_EQ(statusLineOf(command(3000, "", row.headers)), row.served ? OK : FORBIDDEN) << row.headers;
        EXPECT_EQ(statusLineOf(command(3013, "\r\n", row.headers)), row.served ? OK : FORBIDDEN)
            << row.headers;
    }
}

// The name from gethostname, bare and with ".local", must be accepted without any --allow-host.
// The buffer starts zeroed and one byte is held back, so even a truncated name ends in a
// terminator.
TEST_F(HostOriginTest, TheMachinesOwnNameIsAccepted) {
    startServer("");
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string host = name;
    for (const std::string& value : {host, host + ".local"}) {
        std::string reply =
            command(3001, "\r\n", "Host: " + value + ":" + std::to_string(server->port()) + "\r\n");
        EXPECT_EQ(statusLineOf(reply), OK) << value;
    }
}

// The start page, the package and an unknown path must answer 200 for any Host, even with a
// foreign Origin, unlike the commands refused above.
TEST_F(HostOriginTest, WebContentIsServedWhateverTheHost) {
    startServer(passwordRegistry(), {"--require-password"});
    for (std::string host : {"evil.example", "127.0.0.1"}) {
        for (std::string url : {"/", "/Qormix.cab", "/missing.html"}) {
            std::string reply = exchange(server->port(), "GET " + url + " HTTP/1.1\r\nHost: " + host +
                                                             "\r\nOrigin: http://other.example\r\n\r\n");
            std::string status = statusLineOf(reply);
            // The package may be missing from a build folder: then nothing is sent, never a 403.
            EXPECT_TRUE(status == OK || (url == "/Qormix.cab" && reply.empty()))
                << url << " " << host << ": " << status;
        }
        // Unknown numbers and 3004 are web requests too.
        for (int id : {0, 3004, 3017, 3099, 3999}) {
            std::string reply = command(id, "", "Host: " + host + "\r\n");
            EXPECT_EQ(statusLineOf(reply), OK) << id << " " << host;
        }
    }
}

} // namespace
