// The access rules on their own: Host and Origin, cookies, sessions, the back-off and the
// password comparison.
#include "server/commands/CommandHandler.h"
#include "server/settings/ServerSettings.h"
#include "server/ui/GuessingBackOff.h"
#include "server/ui/HostCheck.h"
#include "server/ui/SessionStore.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;

TEST(AccessRules, HostNames) {
    HostNames names = machineHostNames("Box.example.net");
    names.names.push_back("files.home.arpa");
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"192.168.0.5:80", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"[fe80::1:2]:1", true},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"box.example.net", true},
        {"box.example.net.local:80", true},
        {"box", true},
        {"box.local", true},
        {"files.home.arpa:8443", true},
        {" 10.0.0.1 ", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"1.2.3", false},
        {"256.1.1.1", false},
        {"::1", false},
        {"[::1", false},
        {"[evil.example]", false},
        {"[::1]x", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:80:80", false},
        {"127.0.0.1:8x", false},
        {"user@127.0.0.1", false},
        {"", false},
        {"localhost/", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(hostIsAllowed(row.host, names), row.allowed) << "Host: \"" << row.host << "\"";
}

TEST(AccessRules, OriginAgainstHost) {
    struct Case {
        const char* origin;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://LOCALHOST:8080", "localhost:8080", true},
        {"http://127.0.0.1", "127.0.0.1", true},
        {"http://127.0.0.1:80", "127.0.0.1", true},
        {"https://files.example", "files.example", true},
        {"https://files.example:443", "files.example", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"http://evil.example", "127.0.0.1", false},
        {"http://evil.example:8080", "127.0.0.1:8080", false},
        // A port left out means the origin scheme's default on both sides (a TLS proxy in front).
        {"https://127.0.0.1", "127.0.0.1", true},
        {"null", "127.0.0.1", false},
        {"file://", "127.0.0.1", false},
        {"ftp://127.0.0.1", "127.0.0.1", false},
        {"http://127.0.0.1:8080/path", "127.0.0.1:8080", false},
        {"", "127.0.0.1", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(originMatchesHost(row.origin, row.host), row.matches)
            << "Origin \"" << row.origin << "\", Host \"" << row.host << "\"";
}

TEST(AccessRules, CookieValues) {
    struct Case {
        const char* header;
        std::vector<std::string_view> values;
    };
    const Case cases[] = {
        {"kelvane-session=abc", {"abc"}},
        {"a=1; kelvane-session=abc; b=2", {"abc"}},
        {"kelvane-session=old;kelvane-session=new", {"old", "new"}},
        {"xkelvane-session=abc", {}},
        {"kelvane-session", {}},
        {"", {}},
        {"kelvane-session=", {""}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(cookieValues(row.header, "kelvane-session"), row.values) << row.header;
}

// Times count from a default SessionTime, so only the gaps matter. The use at 22h comes 11 hours
// after the use at 11h and passes. The use at 34h comes 12 hours after 22h and fails, so a gap of
// exactly twelve idle hours is already too long. The failed uses in between name other tokens and
// do not touch this session's idle time.
TEST(AccessRules, SessionsAreRandomAndEndAfterTwelveIdleHours) {
    SessionStore store;
    SessionTime start{};
    std::string token = store.open(start);
    ASSERT_EQ(token.size(), SESSION_TOKEN_LENGTH);
    // Each character must be a lowercase hex digit, so an uppercase letter or any other character
    // fails.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_NE(store.open(start), token) << "every session has its own token";

    EXPECT_TRUE(store.use(token, start + 11h));
    EXPECT_TRUE(store.use(token, start + 22h)) << "use restarts the idle time";
    std::string changed = token;
    // Swapping between 'a' and 'b' always yields a different hex digit, whatever was there, so the
    // string stays the same length and differs in one character only.
    changed[31] = changed[31] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(store.use(changed, start + 22h));
    // A prefix that lacks the last character, and the token with one extra digit, must both fail,
    // so the lookup does not accept a token that merely shares a prefix with a stored one.
    EXPECT_FALSE(store.use(token.substr(0, 31), start + 22h));
    EXPECT_FALSE(store.use(token + "0", start + 22h));
    EXPECT_FALSE(store.use("", start + 22h));
    EXPECT_FALSE(store.use(token, start + 34h)) << "twelve hours without use end it";
}

// first and second are opened at 0s and 1s, and first is used again at 2s. When the table is full,
// second therefore holds the oldest last use. The open at 4s must end second and keep first, so
// the session that goes is chosen by its last use, not by when it was opened.
TEST(AccessRules, TheSessionUsedLongestAgoGoesFirst) {
    SessionStore store;
    SessionTime start{};
    std::string first = store.open(start);
    std::string second = store.open(start + 1s);
    std::set<std::string> tokens{first, second};
    EXPECT_TRUE(store.use(first, start + 2s));
    // Fills the table up to SESSION_CAPACITY. Collecting the tokens in a set checks that every one
    // of them is distinct.
    for (size_t i = 2; i < SESSION_CAPACITY; ++i)
        tokens.insert(store.open(start + 3s));
    EXPECT_EQ(tokens.size(), SESSION_CAPACITY);
    EXPECT_EQ(store.count(), SESSION_CAPACITY);
    // The count stays at SESSION_CAPACITY after one more open, so an existing session makes room.
    // The checks that follow show which session that is.
    store.open(start + 4s);
    EXPECT_EQ(store.count(), SESSION_CAPACITY);
    EXPECT_TRUE(store.use(first, start + 5s));
    EXPECT_FALSE(store.use(second, start + 5s)) << "the one used longest ago was ended";
}

// The fifth failure starts the pause, which lasts 2 s and doubles with each further failure: 2, 4,
// 8 and so on up to 256. After that, 512 would exceed 300 s, so the pause stays at 300. Each step
// checks three things: the address is still refused 1 ms before its pause ends, it is allowed
// again exactly at the end, and the other address is never paused.
TEST(AccessRules, GuessingBackOffDoublesUpToFiveMinutes) {
    GuessingBackOff backOff;
    const uint32_t address = 0x0100007F;
    const uint32_t other = 0x0200007F;
    BackOffTime now{};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(backOff.mayCompare(address, now));
        backOff.recordFailure(address, now);
    }
    EXPECT_TRUE(backOff.mayCompare(address, now)) << "four failures cost nothing";
    backOff.recordFailure(address, now);
    struct Step {
        std::chrono::seconds pause;
    };
    const Step steps[] = {{2s}, {4s}, {8s}, {16s}, {32s}, {64s}, {128s}, {256s}, {300s}, {300s}, {300s}};
    for (const Step& step : steps) {
        EXPECT_FALSE(backOff.mayCompare(address, now)) << "paused for " << step.pause.count() << " s";
        EXPECT_FALSE(backOff.mayCompare(address, now + step.pause - 1ms)) << step.pause.count();
        EXPECT_TRUE(backOff.mayCompare(other, now)) << "another address is not paused";
        now += step.pause;
        EXPECT_TRUE(backOff.mayCompare(address, now)) << step.pause.count();
        // A failure recorded just as a pause ends sets up the next, longer pause in the table.
        backOff.recordFailure(address, now);
    }
    // recordSuccess clears the count entirely, so four new failures afterwards still leave
    // comparisons allowed, as at the start.
    backOff.recordSuccess(address);
    EXPECT_TRUE(backOff.mayCompare(address, now)) << "a match forgets the failures";
    for (int i = 0; i < 4; ++i)
        backOff.recordFailure(address, now);
    EXPECT_TRUE(backOff.mayCompare(address, now));
}

// passwordMatches must compare the whole line with settings.password byte for byte. A different
// case, a missing or extra last character and an empty line all fail. Two empty strings match, and
// bytes above 127 compare like any other bytes.
TEST(AccessRules, PasswordComparisonIsMatchOrNoMatch) {
    struct Case {
        const char* stored;
        const char* line;
        bool matches;
    };
    const Case cases[] = {
        {"Secret", "Secret", true},
        {"Secret", "secret", false},
        {"Secret", "Secre", false},
        {"Secret", "Secret2", false},
        {"Secret", "", false},
        {"", "", true},
        {"", "x", false},
        {"pppppppppppppppppppp", "ppppppppppppppppppppp", false},
        {"\xE9t\xE9", "\xE9t\xE9", true},
    };
    for (const Case& row : cases) {
        // A fresh ServerSettings for each row, so no longer password from an earlier row can
        // remain behind the copied terminator.
        ServerSettings settings;
        std::strcpy(settings.password, row.stored);
        EXPECT_EQ(passwordMatches(settings, row.line), row.matches) << row.stored << " / " << row.line;
    }
}

} // namespace
