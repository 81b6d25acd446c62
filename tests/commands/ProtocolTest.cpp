// Status labels, Get Configure and the password check.
#include "server/commands/CommandProtocol.h"
#include "server/commands/ServerFeatures.h"
#include "tests/commands/CommandRig.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The exact header that Get Configure and the password check must send, byte for byte, including
// Command-ID 0.
const std::string REPLY_HEADER = "HTTP/1.1 200 OK\r\n"
                                 "Cache-Control: no-cache, must-revalidate\r\n"
                                 "Content-Type: text/html\r\n"
                                 "Connection: close\r\n"
                                 "Command-ID: 0\r\n"
                                 "\r\n";

// Covers ids on and around the known range. Ids below 3000, gaps such as 3013, 3014, 3017, 3101
// and 3107, the next id past the known ones, and -1 all fall back to "Get Page.". Only 3001 and
// 3002 give an empty label.
TEST(CommandProtocolTest, LabelsOfEveryCommand) {
    struct Case {
        int32_t command;
        std::u16string label;
    };
    const Case cases[] = {
        {0, u"Get Page."},
        {2999, u"Get Page."},
        {3000, u"Get Configure."},
        {3001, u""},
        {3002, u""},
        {3003, u"User Logon."},
        {3004, u"Get Page."},
        {3005, u"Download File."},
        {3006, u"Upload File."},
        {3007, u"Download Folder."},
        {3008, u"Upload Folder."},
        {3009, u"Delete File."},
        {3010, u"Delete Folder."},
        {3011, u"Create Folder."},
        {3012, u"Check Disk Space."},
        {3013, u"Get Page."},
        {3014, u"Get Page."},
        {3015, u"RAC Session"},
        {3016, u"RAD Session"},
        {3017, u"Get Page."},
        {3100, u"Get Features."},
        {3101, u"Get Page."},
        {3102, u"Upload State."},
        {3103, u"Upload From."},
        {3104, u"File Hash."},
        {3105, u"Copy."},
        {3106, u"Upload Files."},
        {3107, u"Get Page."},
        {-1, u"Get Page."},
    };
    for (const Case& test : cases) {
        // The buffer has four spare units, all filled with '#'. Any write past COMMAND_LABEL_SIZE
        // leaves a changed unit there. The u16string compare also needs labelForCommand to write a
        // terminator inside the buffer.
        char16_t buffer[COMMAND_LABEL_SIZE + 4];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        labelForCommand(test.command, buffer);
        EXPECT_EQ(std::u16string(buffer), test.label) << test.command;
        // An untouched unit at index COMMAND_LABEL_SIZE means the label and its terminator fit in
        // the first COMMAND_LABEL_SIZE units.
        EXPECT_EQ(buffer[COMMAND_LABEL_SIZE], u'#') << "stays within 18 units: " << test.command;
    }
}

TEST(ExtensionTest, GetFeaturesListsOneNamePerLine) {
    CommandRig rig;
    CommandReply reply = rig.run([&](Connection& c) { sendFeatures(c); }, {});
    ASSERT_TRUE(reply.hasHeader);
    EXPECT_NE(reply.header.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos)
        << reply.header;
    EXPECT_NE(reply.header.find("Command-ID: 3100\r\n"), std::string::npos) << reply.header;
    std::string expected;
    // The body is every SERVER_FEATURES name in order, each followed by "\n", so the last name
    // also ends with a newline and there is no separator between the body's lines other than that.
    for (std::string_view name : SERVER_FEATURES)
        expected += std::string(name) + "\n";
    EXPECT_EQ(reply.body, expected);
}

TEST(ConfigurationTest, GetConfigureWithNoSettingsIsTenBytes) {
    CommandRig rig;
    // The run sends no client bytes, so the 10 expected bytes come from default settings alone.
    CommandReply reply = rig.run([&](Connection& c) { sendConfiguration(rig.settings(), c); }, {});
    EXPECT_EQ(reply.header, REPLY_HEADER);
    EXPECT_EQ(reply.body, std::string("\x01\0\0\0\0\0\0\0\0\0", 10));
}

TEST(ConfigurationTest, GetConfigureSendsTheSnapshot) {
    CommandRig rig;
    ServerSettings& settings = rig.settings();
    settings.usePass = 1;
    std::strcpy(settings.desktopInitPath, "C:\\Temp");
    std::strcpy(settings.pocketPcInitPath, "My Documents");
    CommandReply reply =
        rig.run([&](Connection& c) { sendConfiguration(settings, c); }, {.bytes = "ignored body\r\n"});
    EXPECT_EQ(reply.header, REPLY_HEADER);
    // Two words, then each path with its own terminating NUL, with no padding between them.
    EXPECT_EQ(reply.body, wordBytes(1) + wordBytes(1) + std::string("C:\\Temp\0My Documents\0", 21));
}

TEST(ConfigurationTest, PasswordCheck) {
    struct Case {
        const char* label;
        const char* stored;
        std::string sent;
        int expectedSign; // 0 equal, 1 different: the answer never tells which text orders first
    };
    // The cases show the comparison is case-sensitive, that an empty line equals only an empty
    // password, and that extra bytes on either side make a mismatch. Only the first 29 bytes of an
    // over-long line take part, which still never equal a 20-byte password.
    const Case cases[] = {
        {.label = "equal", .stored = "Secret", .sent = "Secret\r\n", .expectedSign = 0},
        {.label = "other letter case", .stored = "Secret", .sent = "SECRET\r\n", .expectedSign = 1},
        {.label = "empty against empty", .stored = "", .sent = "\r\n", .expectedSign = 0},
        {.label = "empty line, stored password", .stored = "pw", .sent = "\r\n", .expectedSign = 1},
        {.label = "longer line", .stored = "pw", .sent = "pwx\r\n", .expectedSign = 1},
        {.label = "bytes compare unsigned", .stored = "a", .sent = "\xE9\r\n", .expectedSign = 1},
        {.label = "40-byte line: its first 29 bytes take part",
         .stored = "",
         .sent = std::string(40, 'p') + "\r\n",
         .expectedSign = 1},
        {.label = "29 bytes of a 40-byte line never equal a 20-byte password",
         .stored = "pppppppppppppppppppp",
         .sent = std::string(40, 'p') + "\r\n",
         .expectedSign = 1},
    };
    for (const Case& test : cases) {
        // A fresh rig for each case, so the password stored for one case never carries into the
        // next.
        CommandRig rig;
        std::strcpy(rig.settings().password, test.stored);
        CommandReply reply =
            rig.run([&](Connection& c) { checkPassword(rig.settings(), c); }, {.bytes = test.sent});
        EXPECT_EQ(reply.header, REPLY_HEADER) << test.label;
        ASSERT_EQ(reply.body.size(), 4u) << test.label;
        // Read as signed so that a -1 answer would show as -1 and fail, rather than appearing as a
        // large unsigned number.
        auto word = static_cast<int32_t>(wordAt(reply.body, 0));
        EXPECT_EQ(word, test.expectedSign) << test.label;
    }
}

TEST(ConfigurationTest, PasswordLineThatNeverComesGetsNoReply) {
    CommandRig rig(300);
    // Nothing at all, then close; half a line without CR LF, then close; and a connection left
    // open with no line end, which ends only by the rig's time-out. None may produce even a
    // header.
    const ClientScript scripts[] = {
        {.bytes = "", .closeAfterSending = true},
        {.bytes = "half a li", .closeAfterSending = true},
        {.bytes = "silence after this"},
    };
    for (const ClientScript& script : scripts) {
        CommandReply reply = rig.run([&](Connection& c) { checkPassword(rig.settings(), c); }, script);
        EXPECT_EQ(reply.raw, "") << script.bytes;
    }
}

} // namespace
