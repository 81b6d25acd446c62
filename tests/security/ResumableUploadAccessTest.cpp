// Upload State and Upload From through the real server: refused without a session in protected
// mode (nothing written), served with one, and listed among the features.
#include "tests/security/SecurityFixture.h"
#include "tests/support/RawExchange.h"

#include <regex>

namespace {

using ResumableUploadAccessTest = SecurityFixture;

std::string word(uint32_t value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

// Three words: result, bytes held high, low.
std::string answer(uint32_t result, uint32_t held) {
    // The held count is split into a high word, always 0 here, and a low word, after the result
    // word.
    return word(result) + word(0) + word(held);
}

TEST_F(ResumableUploadAccessTest, RefusedWithoutASessionAndServedWithOne) {
    startServer(passwordRegistry(), {"--require-password"});
    // Upload State takes name, size and key lines; Upload From adds the offset 0 and then the five
    // data bytes.
    const std::string state = "new.txt\r\n5\r\nkey\r\n";
    const std::string from = "new.txt\r\n5\r\nkey\r\n0\r\nhello";
    for (auto [commandId, body] : {std::pair{3102, state}, std::pair{3103, from}}) {
        std::string reply = command(commandId, body, loopbackHost());
        EXPECT_EQ(statusLineOf(reply), "HTTP/1.1 403 Forbidden") << commandId;
        EXPECT_EQ(headerValueOf(reply, "Command-ID"), "") << commandId;
    }
    EXPECT_FALSE(exists(root("new.txt")));
    // An empty tree shows that a refused Upload From left no partial file behind under any name.
    EXPECT_TRUE(treeSnapshot(root()).empty()) << "no partial file either";

    std::smatch match;
    std::string cookie = headerValueOf(checkPassword("Secret", loopbackHost()), "Set-Cookie");
    // regex_search needs only the token part of the cookie to match, not its attributes.
    ASSERT_TRUE(std::regex_search(cookie, match, std::regex("kelvane-session=([0-9a-f]{32});"))) << cookie;
    session = match[1].str();
    ASSERT_FALSE(session.empty());
    std::string features = replyBody(command(3100));
    EXPECT_NE(features.find("resume-upload\n"), std::string::npos) << features;
    std::string stateReply = command(3102, state);
    EXPECT_EQ(headerValueOf(stateReply, "Command-ID"), "3102");
    // For a file not begun yet, the state is result 0 with 0 bytes held.
    EXPECT_EQ(replyBody(stateReply), answer(0, 0));
    std::string fromReply = command(3103, from);
    EXPECT_EQ(headerValueOf(fromReply, "Command-ID"), "3103");
    EXPECT_EQ(replyBody(fromReply), answer(0, 0));
    // The Upload From at offset 0 wrote all five bytes of its body.
    EXPECT_EQ(readFile(root("new.txt")), "hello");
}

} // namespace
