// The registry kept in a .reg file: format, exact values, damaged files and atomic replacement.
#include "platform/Registry.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using platform::RegistryStatus;

// The key under the local-machine root that every helper uses unless it is given another.
constexpr const char16_t* KEY = u"Software\\Microsoft\\Kelvane";
constexpr platform::RegistryRoot MACHINE = platform::RegistryRoot::LocalMachine;

// Encodes UTF-16LE, low byte first, adding a two-byte zero terminator unless withNul is false. For
// example, u"ab" gives 61 00 62 00 00 00, or 61 00 62 00 without the terminator.
Bytes utf16(std::u16string_view text, bool withNul = true) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (withNul)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The type and the exact bytes a read returns.
struct Stored {
    uint32_t type;
    Bytes data;
};

// SetUp points the store at a fresh temporary file. TearDown sets the path back to "" and clears
// the replace hook, so no test leaves them set for the next.
class RegistryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::setRegistryFile(storePath); }
    void TearDown() override {
        platform::setRegistryFile("");
        platform::setRegistryReplaceHookForTesting(nullptr);
    }

    // Creates the key, then sets the value; a failing create status is returned unchanged.
    RegistryStatus write(const char16_t* name, uint32_t type, const Bytes& data, const char16_t* key = KEY) {
        platform::RegistryKey handle;
        RegistryStatus status = platform::createRegistryKey(MACHINE, key, handle);
        if (status != RegistryStatus::Ok)
            return status;
        return platform::setRegistryValue(handle, name, type, data.data(),
                                          static_cast<uint32_t>(data.size()));
    }

    // The 1 MiB buffer's size is passed in and comes back as the value's length, and the buffer is
    // trimmed to it. Any status other than Ok gives nullopt, so a missing key and a missing value
    // look alike.
    std::optional<Stored> read(const char16_t* name, const char16_t* key = KEY) {
        platform::RegistryKey handle;
        if (platform::openRegistryKey(MACHINE, key, handle) != RegistryStatus::Ok)
            return std::nullopt;
        Bytes buffer(1 << 20);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t type = 0;
        if (platform::queryRegistryValue(handle, name, buffer.data(), size, &type) != RegistryStatus::Ok)
            return std::nullopt;
        buffer.resize(size);
        return Stored{type, buffer};
    }

    TemporaryFolder folder;
    // The folders above the file do not exist until a write creates them.
    std::string storePath = folder.file("config/kelvane/registry.reg");
};

// With no store path, reads find nothing, while creating a key and writing both report Failed.
TEST_F(RegistryStoreTest, NoStoreFindsNothingAndStoresNothing) {
    platform::setRegistryFile("");
    platform::RegistryKey key;
    EXPECT_EQ(platform::openRegistryKey(MACHINE, KEY, key), RegistryStatus::NotFound);
    EXPECT_EQ(platform::createRegistryKey(MACHINE, KEY, key), RegistryStatus::Failed);
    EXPECT_EQ(write(u"UsePass", platform::REGISTRY_TYPE_DWORD, {1, 0, 0, 0}), RegistryStatus::Failed);
}

// Two writes produce this exact text. A quote and a backslash inside a string are escaped, so
// a"b\c is stored as "a\"b\\c". The file mode must be 0600.
TEST_F(RegistryStoreTest, FirstWriteCreatesTheFileInRegeditForm) {
    platform::RegistryKey key;
    EXPECT_EQ(platform::openRegistryKey(MACHINE, KEY, key), RegistryStatus::NotFound);
    EXPECT_FALSE(read(u"UsePass"));
    ASSERT_EQ(write(u"UsePass", platform::REGISTRY_TYPE_DWORD, {1, 0, 0, 0}), RegistryStatus::Ok);
    ASSERT_EQ(write(u"Password", platform::REGISTRY_TYPE_SZ, utf16(u"a\"b\\c")), RegistryStatus::Ok);
    EXPECT_EQ(readTextFile(storePath), "Windows Registry Editor Version 5.00\r\n"
                                       "\r\n"
                                       "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n"
                                       "\"UsePass\"=dword:00000001\r\n"
                                       "\"Password\"=\"a\\\"b\\\\c\"\r\n"
                                       "\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(storePath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the store holds a password";
    // Names are found whatever the case of their letters, as in the registry.
    auto usePass = read(u"USEPASS", u"software\\microsoft\\KELVANE");
    ASSERT_TRUE(usePass);
    EXPECT_EQ(usePass->data, (Bytes{1, 0, 0, 0}));
}

// Each value must come back with its type and bytes, and the file must hold "=" followed by the
// form. Strings that cannot be written as quoted text fall back to hex(1): those with no
// terminator, an odd size, a line break, an inner NUL or a lone surrogate. A dword is written as
// dword: only when it is exactly 4 bytes. An unknown type keeps its number in hex(...).
TEST_F(RegistryStoreTest, EveryValueKeepsItsTypeAndExactBytes) {
    Bytes longBinary;
    for (int i = 0; i < 300; ++i)
        longBinary.push_back(static_cast<uint8_t>(i));
    struct Case {
        const char16_t* name;
        uint32_t type;
        Bytes data;
        // Only a prefix is compared, so the hex(1) cases check the form alone, not every byte.
        std::string form; // how the value's data begins in the file
    };
    const Case cases[] = {
        {.name = u"Text", .type = 1, .data = utf16(u"My Documents"), .form = "\"My Documents\""},
        {.name = u"Empty", .type = 1, .data = utf16(u""), .form = "\"\""},
        {.name = u"Accents",
         .type = 1,
         .data = utf16(u"\u00e9t\u00e9 \u6f22"),
         .form = "\"\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2\""},
        {.name = u"NoNul", .type = 1, .data = utf16(u"ab", false), .form = "hex(1):61,00,62,00"},
        {.name = u"OddSize", .type = 1, .data = {0x61, 0, 0}, .form = "hex(1):61,00,00"},
        {.name = u"LineBreak", .type = 1, .data = utf16(u"a\r\nb"), .form = "hex(1):"},
        {.name = u"NulInside", .type = 1, .data = utf16(std::u16string(u"a\0b", 3)), .form = "hex(1):"},
        {.name = u"Surrogate", .type = 1, .data = utf16(u"\xd800x"), .form = "hex(1):"},
        {.name = u"Number", .type = 4, .data = {10, 0, 0, 0}, .form = "dword:0000000a"},
        {.name = u"ShortNumber", .type = 4, .data = {1, 2, 3}, .form = "hex(4):01,02,03"},
        {.name = u"Binary", .type = 3, .data = longBinary, .form = "hex:00,01,02"},
        {.name = u"NoBytes", .type = 3, .data = {}, .form = "hex:\r\n"},
        {.name = u"Multi", .type = 7, .data = utf16(std::u16string(u"a\0b\0", 4)), .form = "hex(7):"},
        {.name = u"OwnType", .type = 0x1234, .data = {9}, .form = "hex(1234):09"},
        {.name = u"Quote\"Name", .type = 1, .data = utf16(u"x"), .form = "\"x\""},
    };
    for (const Case& test : cases)
        ASSERT_EQ(write(test.name, test.type, test.data), RegistryStatus::Ok);
    std::string text = readTextFile(storePath);
    for (const Case& test : cases) {
        std::string label(test.form);
        auto stored = read(test.name);
        ASSERT_TRUE(stored) << label;
        EXPECT_EQ(stored->type, test.type) << label;
        EXPECT_EQ(stored->data, test.data) << label;
        EXPECT_NE(text.find("=" + test.form), std::string::npos) << label;
    }
    // The 300-byte binary is long enough that its hex list must be split with ",\" and CR LF, and
    // continued after two spaces.
    EXPECT_NE(text.find(",\\\r\n  "), std::string::npos) << "long hex lists are wrapped";
}

// A 300-byte value queried with a 260-byte buffer reports MoreData and sets size to the 300
// needed. The buffer stays all 0xEE, so nothing is partly copied.
TEST_F(RegistryStoreTest, ValueLargerThanTheBufferIsNotCopied) {
    ASSERT_EQ(write(u"Long", 3, Bytes(300, 7)), RegistryStatus::Ok);
    platform::RegistryKey key;
    ASSERT_EQ(platform::openRegistryKey(MACHINE, KEY, key), RegistryStatus::Ok);
    Bytes buffer(260, 0xEE);
    uint32_t size = 260;
    EXPECT_EQ(platform::queryRegistryValue(key, u"Long", buffer.data(), size, nullptr),
              RegistryStatus::MoreData);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(buffer, Bytes(260, 0xEE));
    size = 260;
    EXPECT_EQ(platform::queryRegistryValue(key, u"Missing", buffer.data(), size, nullptr),
              RegistryStatus::NotFound);
}

// Prepends the FF FE mark and pairs each char with a zero byte, which is right only for
// single-byte characters.
std::string utf16File(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char character : text) {
        bytes.push_back(character);
        bytes.push_back('\0');
    }
    return bytes;
}

// Three encodings of the same content. Each must read UsePass as 2, including the short dword:2
// form, and the path with its escaped backslashes decoded. A later write must keep existing values
// and make no .bad copy. Under the other root, the continued hex line joins into 01 02 03 04, and
// @ is found under the empty name.
TEST_F(RegistryStoreTest, ReadsWhatRegeditExportsAndKeepsTheRestOnWrite) {
    const std::string body = "\r\n; exported\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                             "@=\"default\"\r\n"
                             "\"Blob\"=hex:01,02,\\\r\n"
                             "  03,04\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n"
                             "\"usepass\"=dword:00000002\r\n"
                             "\"PInitPath\"=\"\\\\My Documents\\\\\"\r\n";
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {.label = "UTF-16LE with its mark, version 5",
         .bytes = utf16File("Windows Registry Editor Version 5.00" + body)},
        {.label = "UTF-8, REGEDIT4, LF line ends",
         .bytes = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\n"
                  "\"UsePass\"=dword:2\n\"PInitPath\"=\"\\\\My Documents\\\\\"\n"},
        {.label = "UTF-8 with its mark", .bytes = "\xEF\xBB\xBFWindows Registry Editor Version 5.00" + body},
    };
    for (const Case& test : cases) {
        // Each case starts from its own file; the whole config folder is removed at the end of the
        // case.
        std::filesystem::create_directories(folder.file("config/kelvane"));
        ASSERT_TRUE(writeTextFile(storePath, test.bytes));
        auto usePass = read(u"UsePass");
        ASSERT_TRUE(usePass) << test.label;
        EXPECT_EQ(usePass->data, (Bytes{2, 0, 0, 0})) << test.label;
        auto path = read(u"PInitPath");
        ASSERT_TRUE(path) << test.label;
        EXPECT_EQ(path->data, utf16(u"\\My Documents\\")) << test.label;

        ASSERT_EQ(write(u"Password", 1, utf16(u"pw")), RegistryStatus::Ok) << test.label;
        EXPECT_TRUE(read(u"UsePass")) << test.label;
        EXPECT_FALSE(std::filesystem::exists(storePath + ".bad")) << test.label;
        if (test.bytes.find("Other") != std::string::npos) {
            auto blob = read(u"Blob", u"Software\\Other");
            // The same subkey path under the local-machine root is a different key, so it does not
            // exist there.
            EXPECT_FALSE(blob) << "another root is another key: " << test.label;
            platform::RegistryKey other;
            ASSERT_EQ(
                platform::openRegistryKey(platform::RegistryRoot::CurrentUser, u"Software\\Other", other),
                RegistryStatus::Ok)
                << test.label;
            Bytes buffer(260);
            uint32_t size = 260;
            ASSERT_EQ(platform::queryRegistryValue(other, u"Blob", buffer.data(), size, nullptr),
                      RegistryStatus::Ok);
            buffer.resize(size);
            EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4})) << test.label;
            size = 260;
            EXPECT_EQ(platform::queryRegistryValue(other, u"", buffer.data(), size, nullptr),
                      RegistryStatus::Ok)
                << "the default value (@) survives: " << test.label;
        }
        std::filesystem::remove_all(folder.file("config"));
    }
}

// Reading salvages what still parses. The next write moves the original bytes, unchanged, to
// ".bad", then writes a new file that keeps the salvaged values plus the new one. "bad number"
// loses UsePass because its dword has ten digits.
TEST_F(RegistryStoreTest, DamagedFileLosesOnlyWhatIsDamagedAndIsKeptAsideOnTheNextWrite) {
    const std::string good = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        bool usePassSalvaged; // "UsePass"=dword:00000001 can still be read from it
    };
    const Case cases[] = {
        {.label = "binary garbage",
         .bytes = std::string("\x00\x01\x02\xff\xfe\x80 junk", 11),
         .usePassSalvaged = false},
        {.label = "no header",
         .bytes = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n\"UsePass\"=dword:00000001\r\n",
         .usePassSalvaged = true},
        {.label = "one bad line among good ones",
         .bytes = good + "\"UsePass\"=dword:00000001\r\n\"Password\"=\"unterminated\r\n",
         .usePassSalvaged = true},
        {.label = "bad number", .bytes = good + "\"UsePass\"=dword:1234567890\r\n", .usePassSalvaged = false},
        {.label = "value outside any section",
         .bytes = "REGEDIT4\r\n\"UsePass\"=dword:00000001\r\n",
         .usePassSalvaged = false},
        {.label = "section never closed",
         .bytes = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\r\n",
         .usePassSalvaged = false},
        {.label = "key removal",
         .bytes = "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n",
         .usePassSalvaged = false},
        {.label = "odd UTF-16", .bytes = std::string("\xFF\xFEW\0x", 5), .usePassSalvaged = false},
        {.label = "invalid UTF-8",
         .bytes = good + "\"UsePass\"=dword:00000001\r\n\"Password\"=\"\xC3\x28\"\r\n",
         .usePassSalvaged = true},
    };
    for (const Case& test : cases) {
        std::filesystem::remove_all(folder.file("config"));
        std::filesystem::create_directories(folder.file("config/kelvane"));
        ASSERT_TRUE(writeTextFile(storePath, test.bytes));
        // A damaged line loses its own value only: what can still be read is found.
        EXPECT_EQ(read(u"UsePass").has_value(), test.usePassSalvaged) << test.label;

        // The first write after a damaged read is the step that sets the damaged copy aside.
        ASSERT_EQ(write(u"PInitPath", 1, utf16(u"x")), RegistryStatus::Ok) << test.label;
        EXPECT_EQ(readTextFile(storePath + ".bad"), test.bytes)
            << "the damaged file is kept whole: " << test.label;
        EXPECT_TRUE(read(u"PInitPath")) << test.label;
        EXPECT_EQ(read(u"UsePass").has_value(), test.usePassSalvaged) << test.label;
    }
}

// A second damaged file goes to ".bad.2" instead of overwriting the first copy.
TEST_F(RegistryStoreTest, EveryDamagedFileGetsItsOwnCopy) {
    std::filesystem::create_directories(folder.file("config/kelvane"));
    ASSERT_TRUE(writeTextFile(storePath, "first damage"));
    ASSERT_EQ(write(u"A", 1, utf16(u"a")), RegistryStatus::Ok);
    ASSERT_TRUE(writeTextFile(storePath, "second damage"));
    ASSERT_EQ(write(u"A", 1, utf16(u"a")), RegistryStatus::Ok);
    EXPECT_EQ(readTextFile(storePath + ".bad"), "first damage");
    EXPECT_EQ(readTextFile(storePath + ".bad.2"), "second damage");
}

// When the store path is a folder, the write reports Failed, the folder and its content stay, and
// nothing can be read.
TEST_F(RegistryStoreTest, StoreThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directories(storePath + "/inside");
    EXPECT_EQ(write(u"UsePass", 4, {1, 0, 0, 0}), RegistryStatus::Failed);
    EXPECT_TRUE(std::filesystem::is_directory(storePath + "/inside"));
    EXPECT_FALSE(read(u"UsePass"));
}

// A child process installs a hook that exits with 42 at the replacement step. Status 42 proves the
// hook was reached. The file must still equal its earlier text, and a later write must still
// succeed.
TEST_F(RegistryStoreTest, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    ASSERT_EQ(write(u"Password", 1, utf16(u"old")), RegistryStatus::Ok);
    const std::string before = readTextFile(storePath);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new file is complete and synced when the hook runs; the process dies right there.
        platform::setRegistryReplaceHookForTesting(+[] { ::_exit(42); });
        write(u"Password", 1, utf16(u"new, never renamed into place"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42) << "the hook ran";
    EXPECT_EQ(readTextFile(storePath), before);
    auto password = read(u"Password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->data, utf16(u"old"));
    ASSERT_EQ(write(u"Password", 1, utf16(u"after")), RegistryStatus::Ok);
    EXPECT_EQ(read(u"Password")->data, utf16(u"after"));
}

// A child rewrites the blob endlessly, alternating 180,000 and 120,000 bytes, and is killed after
// 15 + 7 * round ms (15 to 92). Each round must find one whole blob. A ".bad" copy would mean some
// write in the child had found a damaged file.
TEST_F(RegistryStoreTest, KilledWriterNeverLeavesAPartialFile) {
    const Bytes first(120000, 0xAA);
    const Bytes second(180000, 0xBB);
    ASSERT_EQ(write(u"Blob", 3, first), RegistryStatus::Ok);
    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop never ends; the child leaves only through SIGKILL.
            for (int i = 0;; ++i)
                write(u"Blob", 3, i % 2 == 0 ? second : first);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + 7 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        auto blob = read(u"Blob");
        ASSERT_TRUE(blob) << "round " << round;
        EXPECT_TRUE(blob->data == first || blob->data == second) << "round " << round;
        EXPECT_FALSE(std::filesystem::exists(storePath + ".bad")) << "round " << round;
    }
}

// XDG_CONFIG_HOME is used only when it is absolute; an unset, empty or relative value falls back
// to HOME/.config. With both unset, the result is empty.
TEST(RegistryDefaultFileTest, FollowsXdgConfigHomeThenHome) {
    // Copies the value, since a later setenv may change what getenv's pointer refers to.
    auto keep = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    std::optional<std::string> configHome = keep("XDG_CONFIG_HOME"), home = keep("HOME");
    struct Case {
        const char* configHome; // null: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {.configHome = "/x/config", .home = "/home/u", .expected = "/x/config/kelvane/registry.reg"},
        {.configHome = nullptr, .home = "/home/u", .expected = "/home/u/.config/kelvane/registry.reg"},
        {.configHome = "", .home = "/home/u", .expected = "/home/u/.config/kelvane/registry.reg"},
        {.configHome = "relative", .home = "/home/u", .expected = "/home/u/.config/kelvane/registry.reg"},
        {.configHome = nullptr, .home = nullptr, .expected = ""},
    };
    for (const Case& test : cases) {
        test.configHome ? ::setenv("XDG_CONFIG_HOME", test.configHome, 1) : ::unsetenv("XDG_CONFIG_HOME");
        test.home ? ::setenv("HOME", test.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(platform::defaultRegistryFile(), test.expected)
            << (test.configHome ? test.configHome : "(unset)") << " " << (test.home ? test.home : "(unset)");
    }
    // Puts back both variables as they were, unsetting any that were absent, so later tests see
    // the starting environment.
    configHome ? ::setenv("XDG_CONFIG_HOME", configHome->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
