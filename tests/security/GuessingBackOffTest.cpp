// Guessing through the real server: after five failures, checks from the address fail at once
// without a comparison, even with the right password, until the pause is over.
#include "tests/security/SecurityFixture.h"
#include "tests/support/RawExchange.h"

#include <chrono>
#include <thread>

namespace {

using GuessingBackOffTest = SecurityFixture;

const std::string MATCH("\0\0\0\0", 4);
const std::string NO_MATCH("\1\0\0\0", 4);

TEST_F(GuessingBackOffTest, FiveFailuresPauseTheAddress) {
    startServer(passwordRegistry(), {"--require-password"});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(replyBody(checkPassword("guess" + std::to_string(i), loopbackHost())), NO_MATCH);
    EXPECT_EQ(replyBody(checkPassword("Secret", loopbackHost())), MATCH) << "four failures cost nothing";

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(replyBody(checkPassword("guess" + std::to_string(i), loopbackHost())), NO_MATCH);
    auto pauseStarted = std::chrono::steady_clock::now();
    std::string paused = checkPassword("Secret", loopbackHost());
    EXPECT_EQ(statusLineOf(paused), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(paused), NO_MATCH) << "during the pause the right password fails too";
    EXPECT_EQ(headerValueOf(paused, "Set-Cookie"), "");

    // The first pause is 2 seconds.
    std::this_thread::sleep_until(pauseStarted + std::chrono::milliseconds(2300));
    EXPECT_EQ(replyBody(checkPassword("Secret", loopbackHost())), MATCH) << "the pause is over";

    // A match forgot the failures: four more cost nothing again.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(replyBody(checkPassword("guess", loopbackHost())), NO_MATCH);
    EXPECT_EQ(replyBody(checkPassword("Secret", loopbackHost())), MATCH);
}

TEST_F(GuessingBackOffTest, TheDefaultModePausesToo) {
    startServer(passwordRegistry());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(replyBody(checkPassword("guess", loopbackHost())), NO_MATCH);
    EXPECT_EQ(replyBody(checkPassword("Secret", loopbackHost())), NO_MATCH);
}

} // namespace
