// The real server with a damaged, strange or huge settings file: it never fails open.
#include "tests/integration/ServerFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Adds nothing to ServerFixture. Each test writes the settings file at registryPath() itself
// before it starts the server.
class SettingsStoreSafetyTest : public ServerFixture {};

// These are the opening lines shared by every case: the format line, a blank line and the section
// the server reads. Each case appends only its own value lines.
const std::string HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n";

// Each case damages one spot in an otherwise valid store. usePassword() stays on in every case.
// The path is empty only when the damaged line is the PInitPath line itself, as in "a truncated
// last value", where Password still matches "secret".
TEST_F(SettingsStoreSafetyTest, ADamagedValueLosesThatValueOnly) {
    struct Case {
        const char* label;
        std::string store;
        bool passwordKept;
        // This is the path as the configuration reports it: "Storage" when the PInitPath line is
        // intact, empty when that line is the damaged one.
        std::string pocketPcPath;
    };
    const Case cases[] = {
        {"a junk line between values",
         HEADER + "\"UsePass\"=dword:00000001\r\nthis is junk\r\n\"Password\"=\"secret\"\r\n"
                  "\"PInitPath\"=\"\\\\Storage\"\r\n",
         true, "Storage"},
        {"a junk line first",
         HEADER + "}{junk=\r\n\"UsePass\"=dword:00000001\r\n\"Password\"=\"secret\"\r\n"
                  "\"PInitPath\"=\"\\\\Storage\"\r\n",
         true, "Storage"},
        {"a truncated last value",
         HEADER + "\"UsePass\"=dword:00000001\r\n\"Password\"=\"secret\"\r\n\"PInitPath\"=\"\\\\Stor", true,
         ""},
        {"a byte that is not UTF-8",
         HEADER +
             "\"UsePass\"=dword:00000001\r\n\"PInitPath\"=\"\\\\St\xFForage\"\r\n\"Password\"=\"secret\"\r\n",
         true, ""},
        {"a bad number after the others",
         HEADER + "\"Password\"=\"secret\"\r\n\"UsePass\"=dword:00000001\r\n\"PInitPath\"=\"\\\\Storage\"\r\n"
                  "\"Other\"=dword:zz\r\n",
         true, "Storage"},
    };
    // The server is started anew for each case, so each store is read fresh at start-up.
    for (const Case& test : cases) {
        writeFile(registryPath(), test.store);
        startServer();
        auto configuration = client().getConfiguration();
        ASSERT_TRUE(configuration.ok()) << test.label << ": " << configuration.message;
        EXPECT_TRUE(configuration.value.usePassword()) << test.label;
        EXPECT_EQ(configuration.value.pocketPcInitPath, test.pocketPcPath) << test.label;
        auto check = client().checkPassword("secret");
        ASSERT_TRUE(check.ok()) << test.label;
        EXPECT_EQ(check.value.matches(), test.passwordKept) << test.label;
        // An empty password must not match, so a damaged store that keeps UsePass on can never end
        // up accepting the empty string.
        EXPECT_FALSE(client().checkPassword("").value.matches())
            << test.label << ": the password is not empty";
        // The damage message is expected even in cases where every value the test checks survived,
        // such as a lone junk line.
        EXPECT_NE(server->output().find("has lines that cannot be read"), std::string::npos)
            << test.label << ": the damage is reported\n"
            << server->output();
        // The server is stopped before the file is compared, so the comparison sees the file after
        // the server is done with it.
        server->stop();
        // Reading never rewrites the file.
        EXPECT_EQ(readFile(registryPath()), test.store) << test.label;
    }
}

// The store path is taken by a named pipe or a folder. The server must still answer, run with the
// password off, log that the path is ignored, and leave the node as it found it.
TEST_F(SettingsStoreSafetyTest, AStoreThatIsNotARegularFileIsRefusedWithAMessage) {
    struct Case {
        const char* label;
        bool pipe; // otherwise a folder
    };
    for (const Case& test : {Case{"a named pipe", true}, Case{"a folder", false}}) {
        if (test.pipe)
            ASSERT_EQ(::mkfifo(registryPath().c_str(), 0600), 0) << test.label;
        else
            makeFolder(registryPath());
        // A pipe must not hold the start: the server answers as usual.
        startServer();
        auto configuration = client(5000).getConfiguration();
        ASSERT_TRUE(configuration.ok()) << test.label << ": " << configuration.message;
        EXPECT_FALSE(configuration.value.usePassword()) << test.label;
        EXPECT_NE(server->output().find("; settings are neither read from it nor saved to it"),
                  std::string::npos)
            << test.label << "\n"
            << server->output();
        server->stop();
        struct stat status {};
        // lstat rather than stat, so the mode checked is that of the path itself.
        ASSERT_EQ(::lstat(registryPath().c_str(), &status), 0) << test.label;
        EXPECT_EQ(test.pipe ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode), true)
            << test.label << ": left as it was";
        // Removed so that the next case can create its own node at the same path; mkfifo fails on
        // an existing path.
        std::filesystem::remove_all(registryPath());
    }
}

} // namespace
