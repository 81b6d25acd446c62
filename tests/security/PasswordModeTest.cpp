// The password modes through the real server: protected mode refuses every command without a
// session and acts on nothing; the default mode serves them as before and says so at start.
#include "tests/security/SecurityFixture.h"
#include "tests/support/RawExchange.h"

#include <chrono>
#include <regex>
#include <thread>

namespace {

using PasswordModeTest = SecurityFixture;

const std::string FORBIDDEN = "HTTP/1.1 403 Forbidden";
const std::string NOTICE = "the password is checked by the browser only";

// Command bodies carry each path as its own line ending in CR LF; an empty path gives just "\r\n".
std::string pathLine(const std::string& path) {
    return path + "\r\n";
}

// The session a successful check sets, from its reply; empty when there is none.
std::string sessionFrom(const std::string& reply) {
    // The whole cookie must match, attribute order included, so any other form of Set-Cookie gives
    // an empty session; a match gives the 32 lower-case hex digits.
    std::smatch match;
    std::string cookie = headerValueOf(reply, "Set-Cookie");
    if (!std::regex_match(cookie, match,
                          std::regex("kelvane-session=([0-9a-f]{32}); HttpOnly; SameSite=Strict; Path=/")))
        return "";
    return match[1].str();
}

// Packs value into four bytes, lowest byte first: 1 gives the bytes 01 00 00 00.
std::string word(uint32_t value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

// One command of each kind, with what it would change and how to tell that it did not.
struct Attempt {
    const char* label;
    int commandId;
    std::string body;
};

// Get Configure (3000) and the password check (3013) are not in this list, because they are served
// without a session.
std::vector<Attempt> everyProtectedCommand() {
    return {
        {"list", 3001, pathLine("")},
        {"no-op 3002", 3002, ""},
        {"logon 3003", 3003, ""},
        {"download", 3005, pathLine("keep.txt")},
        {"upload", 3006, pathLine("keep.txt") + "overwritten"},
        {"download folder 3007", 3007, ""},
        {"upload folder 3008", 3008, ""},
        {"delete file", 3009, pathLine("keep.txt")},
        {"delete folder", 3010, pathLine("folder")},
        {"create folder", 3011, pathLine("made")},
        {"disk space", 3012, pathLine("")},
        {"move", 3014, pathLine("keep.txt") + pathLine("moved.txt")},
        {"remote control", 3015, ""},
        {"remote display", 3016, ""},
        {"features", 3100, ""},
    };
}

TEST_F(PasswordModeTest, ProtectedModeRefusesEveryCommandWithoutASession) {
    startServer(passwordRegistry(), {"--require-password"});
    writeFile(root("keep.txt"), "kept");
    makeFolder(root("folder"));
    writeFile(root("folder/inner.txt"), "inner");
    // The tree is recorded before any attempt, so that one comparison at the end shows that no
    // attempt changed a file or folder.
    const std::map<std::string, std::string> before = treeSnapshot(root());

    // No cookie at all, a 32-digit value that no check issued, an empty value, and a cookie with
    // another name: none of them may count as a session.
    const std::string cookies[] = {"", "Cookie: kelvane-session=00000000000000000000000000000000\r\n",
                                   "Cookie: kelvane-session=\r\n", "Cookie: other=1\r\n"};
    for (const Attempt& attempt : everyProtectedCommand()) {
        for (const std::string& cookie : cookies) {
            std::string reply = command(attempt.commandId, attempt.body, loopbackHost() + cookie);
            EXPECT_EQ(statusLineOf(reply), FORBIDDEN) << attempt.label << " with \"" << cookie << "\"";
            EXPECT_EQ(headerValueOf(reply, "Connection"), "close") << attempt.label;
            EXPECT_EQ(reply.find(" 200 "), std::string::npos) << attempt.label;
            EXPECT_EQ(headerValueOf(reply, "Command-ID"), "") << attempt.label;
            std::string body = replyBody(reply);
            ASSERT_FALSE(body.empty()) << attempt.label;
            // The only newline is the last byte, so the refusal is exactly one line of text.
            EXPECT_EQ(body.find('\n'), body.size() - 1) << "one line of text: " << body;
        }
    }
    EXPECT_EQ(treeSnapshot(root()), before) << "nothing was acted on";
}

TEST_F(PasswordModeTest, ACheckedPasswordOpensASessionThatCommandsShow) {
    startServer(passwordRegistry(), {"--require-password"});
    writeFile(root("keep.txt"), "kept");

    // Get Configure and the check itself need no session.
    std::string configuration = command(3000);
    EXPECT_EQ(statusLineOf(configuration), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(configuration).substr(0, 8), word(1) + word(1));

    // The stored password is "Secret", so the lower-case try shows that the check is
    // case-sensitive; it answers 1 and sets no cookie.
    std::string wrong = checkPassword("secret", loopbackHost());
    EXPECT_EQ(statusLineOf(wrong), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(wrong), word(1));
    EXPECT_EQ(headerValueOf(wrong, "Set-Cookie"), "") << "a failed check opens nothing";

    std::string right = checkPassword("Secret", loopbackHost());
    EXPECT_EQ(replyBody(right), word(0));
    // Once session is set, the fixture's command() sends it as a cookie with every later request.
    session = sessionFrom(right);
    ASSERT_FALSE(session.empty()) << headerBlockOf(right);
    EXPECT_NE(sessionFrom(checkPassword("Secret", loopbackHost())), session) << "each check opens its own";

    std::string download = command(3005, pathLine("keep.txt"));
    EXPECT_EQ(statusLineOf(download), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(download), "kept");
    EXPECT_EQ(statusLineOf(command(3011, pathLine("made"))), "HTTP/1.1 200 OK");
    EXPECT_NE(replyBody(command(3100)).find("password-sessions\n"), std::string::npos)
        << "Get Features needs the session too";
    EXPECT_TRUE(isFolder(root("made")));

    // The client library carries the session too.
    auto listing = client(session).listFolder("");
    ASSERT_TRUE(listing.ok()) << listing.message;
    // The two entries are keep.txt and the folder made above.
    EXPECT_EQ(listing.value.size(), 2u);
    // A client without a token gets a Refused error whose message names the password.
    auto refused = client().listFolder("");
    EXPECT_EQ(refused.error, kelvane::client::ClientError::Refused) << refused.message;
    EXPECT_NE(refused.message.find("password"), std::string::npos) << refused.message;

    auto checked = client().checkPassword("Secret");
    ASSERT_TRUE(checked.ok()) << checked.message;
    EXPECT_EQ(checked.value.word, 0);
    EXPECT_EQ(checked.value.sessionToken.size(), 32u);
    EXPECT_TRUE(client(checked.value.sessionToken).deleteFile("keep.txt").ok());
    EXPECT_FALSE(exists(root("keep.txt")));
}

TEST_F(PasswordModeTest, SessionsEndWithTheServer) {
    startServer(passwordRegistry(), {"--require-password"});
    session = sessionFrom(checkPassword("Secret", loopbackHost()));
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(statusLineOf(command(3001, pathLine(""))), "HTTP/1.1 200 OK");
    server->stop();
    // An empty registry string leaves the registry file from the first start in place, so the
    // password is unchanged, yet the session from before the restart is refused.
    startServer("", {"--require-password"});
    EXPECT_EQ(statusLineOf(command(3001, pathLine(""))), FORBIDDEN) << "sessions live in memory only";
}

TEST_F(PasswordModeTest, ModesAndTheirAnswers) {
    struct Case {
        const char* label;
        bool usePass;
        bool requirePassword;
        bool commandsNeedSession;
        bool notice;
    };
    // In protected mode with the password off, nothing asks for a session; the notice shows only
    // in default mode with the password on.
    const Case cases[] = {
        {"default mode, password on", true, false, false, true},
        {"default mode, password off", false, false, false, false},
        {"protected mode, password on", true, true, true, false},
        {"protected mode, password off", false, true, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        std::string registry = registryText(std::string("\"UsePass\"=dword:0000000") +
                                            (row.usePass ? "1" : "0") + "\n\"Password\"=\"Secret\"");
        std::vector<std::string> arguments;
        if (row.requirePassword)
            arguments.push_back("--require-password");
        startServer(registry, arguments);
        writeFile(root("a.txt"), "a");
        // Clearing the session makes command() send no cookie, so the listing shows whether this
        // mode needs one.
        session.clear();
        std::string listing = command(3001, pathLine(""));
        EXPECT_EQ(statusLineOf(listing), row.commandsNeedSession ? FORBIDDEN : "HTTP/1.1 200 OK");
        // The answer is 0 or 1, never an order; a session only where one is needed.
        const std::pair<std::string, uint32_t> checks[] = {
            {"Secret", 0}, {"SECRET", 1}, {"Secretz", 1}, {"", 1}};
        for (const auto& [password, answer] : checks) {
            std::string reply = checkPassword(password, loopbackHost());
            EXPECT_EQ(replyBody(reply), word(answer)) << password;
            // A cookie is expected only for a right password in protected mode with the password
            // on.
            EXPECT_EQ(sessionFrom(reply).empty(), !(row.commandsNeedSession && answer == 0)) << password;
        }
        // The start-up notice comes once, after the served addresses.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string output = server->output();
        size_t first = output.find(NOTICE);
        EXPECT_EQ(first != std::string::npos, row.notice) << output;
        if (row.notice) {
            EXPECT_EQ(output.find(NOTICE, first + 1), std::string::npos) << "once";
            EXPECT_NE(output.find("--require-password"), std::string::npos) << "says how to enforce it";
            // The notice must come after the served address line.
            EXPECT_LT(output.find("http://127.0.0.1:"), first);
        }
        // The server is stopped and dropped before the next row starts a new one with other
        // settings.
        server->stop();
        server.reset();
    }
}

} // namespace
