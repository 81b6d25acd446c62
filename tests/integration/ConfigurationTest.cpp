// Get Configure and the password check through the real server.
#include "tests/integration/ServerFixture.h"

using namespace kelvane::client;

namespace {
// Sends Get Configure (command 3000) both raw, through rawConfiguration, and through the typed
// client call, and checks the exact reply bytes against what the typed decoding gives. The
// password tests send lines to Check Password and read its reply word. Stored settings come from
// the registry text handed to startServer.
Outcome<std::string> rawConfiguration(const CommandClient& client) {
    RawRequest request;
    request.commandId = 3000;
    return client.sendRaw(request);
}
} // namespace

using ConfigurationTest = ServerFixture;

TEST_F(ConfigurationTest, WithoutSettingsTheReplyIsTenBytes) {
    startServer();
    auto raw = rawConfiguration(client());
    ASSERT_TRUE(raw.ok()) << raw.message;
    // The ten bytes are a first word of 1, a use-password word of 0, and two empty zero-terminated
    // paths (4 + 4 + 1 + 1).
    EXPECT_EQ(raw.value, std::string("\x01\0\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(raw.header.status, 200);
    EXPECT_EQ(raw.header.commandId(), 0);
    // The reply has no Content-Length and is closed after sending.
    EXPECT_EQ(raw.header.value("Content-Length"), std::nullopt);
    EXPECT_EQ(raw.header.value("Connection"), "close");

    auto typed = client().getConfiguration();
    ASSERT_TRUE(typed.ok()) << typed.message;
    EXPECT_EQ(typed.value.firstWord, 1u);
    EXPECT_FALSE(typed.value.usePassword());
    EXPECT_EQ(typed.value.desktopInitPath, "");
    EXPECT_EQ(typed.value.pocketPcInitPath, "");
}

TEST_F(ConfigurationTest, ReportsStoredSettingsWithPathsTrimmed) {
    // UsePass 2 is reported as 1. The trailing "/" after C:\Temp and the leading and trailing
    // backslashes around My Documents are trimmed.
    startServer(registryText("\"UsePass\"=dword:00000002\n\"Password\"=\"Secret\"\n"
                             "\"DInitPath\"=\"C:\\\\Temp/\"\n\"PInitPath\"=\"\\\\My Documents\\\\\""));
    auto raw = rawConfiguration(client());
    ASSERT_TRUE(raw.ok()) << raw.message;
    // The paths take 21 bytes: 7 for C:\Temp, 12 for My Documents, and a zero after each.
    EXPECT_EQ(raw.value,
              std::string("\x01\0\0\0\x01\0\0\0", 8) + std::string("C:\\Temp\0My Documents\0", 21));

    auto typed = client().getConfiguration();
    ASSERT_TRUE(typed.ok()) << typed.message;
    EXPECT_TRUE(typed.value.usePassword());
    EXPECT_EQ(typed.value.desktopInitPath, "C:\\Temp");
    EXPECT_EQ(typed.value.pocketPcInitPath, "My Documents");
}

TEST_F(ConfigurationTest, PasswordComparison) {
    startServer(registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\""));
    struct Case {
        std::string line;
        int sign; // the reply word: 0 equal, 1 different, never the order of the two texts
    };
    const Case cases[] = {
        {.line = "Secret", .sign = 0},
        {.line = "secret", .sign = 1}, // 's' orders after 'S'
        {.line = "SECRET", .sign = 1}, // 'E' orders before 'e'
        {.line = "Secre", .sign = 1},
        {.line = "", .sign = 1},
        {.line = "Secret" + std::string(34, 'x'), .sign = 1}, // 40 bytes: cut to 29, still longer
    };
    // Each case is a separate check against the same stored password "Secret".
    for (const Case& row : cases) {
        auto outcome = client().checkPassword(row.line);
        ASSERT_TRUE(outcome.ok()) << row.line << ": " << outcome.message;
        EXPECT_EQ(outcome.value.word, row.sign) << "line \"" << row.line << "\" gave " << outcome.value.word;
        EXPECT_EQ(outcome.header.commandId(), 0);
    }
}

TEST_F(ConfigurationTest, PasswordCheckWithoutStoredPassword) {
    startServer();
    // With no stored password an empty line matches and any other line does not.
    EXPECT_TRUE(client().checkPassword("").value.matches());
    auto wrong = client().checkPassword("anything");
    ASSERT_TRUE(wrong.ok()) << wrong.message;
    EXPECT_FALSE(wrong.value.matches());
}

TEST_F(ConfigurationTest, ALineOfFortyBytesNeverMatches) {
    // Only the first 29 bytes of the line take part, and a password has at most 20.
    const std::string password(20, 'p');
    startServer(registryText("\"Password\"=\"" + password + "\""));
    EXPECT_TRUE(client().checkPassword(password).value.matches());
    auto outcome = client().checkPassword(password + std::string(20, 'p'));
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_FALSE(outcome.value.matches());
}

TEST_F(ConfigurationTest, AFailedCheckChangesNothingForLaterCommands) {
    // The server runs without --require-password, so after a wrong password the download is still
    // allowed.
    startServer(registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\""));
    writeFile(root("a.txt"), "hello");
    EXPECT_FALSE(client().checkPassword("wrong").value.matches());
    std::string received;
    auto outcome = client().downloadFile("a.txt", [&](const char* data, size_t size) {
        received.append(data, size);
        return true;
    });
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(received, "hello");
}
