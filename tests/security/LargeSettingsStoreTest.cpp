// A settings store of 50 MB is read, and saved again, in time that grows with its size only.
#include "server/settings/RegistryAccess.h"
#include "server/settings/SettingsKeys.h"
#include "server/settings/SettingsSnapshot.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

const std::string HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Kelvane]\r\n";

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

TEST(LargeSettingsStoreTest, FiftyMegabytesAreReadAndSaved) {
    // Hundreds of thousands of values in one key and one long hex value over many lines: a reader
    // whose time grows faster than the file never gets through it (the test's time-out).
    std::string store = HEADER + "\"UsePass\"=dword:00000001\r\n\"Password\"=\"secret\"\r\n";
    store.reserve(52 * 1024 * 1024);
    for (int i = 0; store.size() < 30 * 1024 * 1024; ++i)
        store += "\"Filler" + std::to_string(i) + "\"=\"some text to fill the store with\"\r\n";
    store += "\"Blob\"=hex:00";
    while (store.size() < 50 * 1024 * 1024)
        store += ",01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,\\\r\n  1b";
    store += "\r\n\"PInitPath\"=\"\\\\Storage\"\r\n";

    TemporaryFolder folder;
    std::string storePath = folder.file("registry.reg");
    ASSERT_TRUE(writeTextFile(storePath, store));
    platform::setRegistryFile(storePath);

    auto started = std::chrono::steady_clock::now();
    SettingsSnapshot snapshot;
    loadSettings(snapshot);
    long long readMilliseconds = millisecondsSince(started);
    EXPECT_EQ(snapshot.usePass, 1);
    EXPECT_STREQ(snapshot.password, "secret");
    EXPECT_STREQ(snapshot.pocketPcInitPath, "Storage");

    started = std::chrono::steady_clock::now();
    const std::u16string password = u"changed";
    ASSERT_EQ(writeRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, PASSWORD_VALUE, password.c_str(),
                                 REG_SZ, 0),
              1);
    long long saveMilliseconds = millisecondsSince(started);
    SettingsSnapshot after;
    loadSettings(after);
    EXPECT_EQ(after.usePass, 1);
    EXPECT_STREQ(after.password, "changed");
    EXPECT_STREQ(after.pocketPcInitPath, "Storage");
    char16_t filler[REGISTRY_READ_SIZE / 2 + 1] = {};
    EXPECT_EQ(readRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, u"Filler300000", filler), 1);
    std::printf("a %zu-byte store: settings read in %lld ms, one value saved in %lld ms\n", store.size(),
                readMilliseconds, saveMilliseconds);
    platform::setRegistryFile("");
}

} // namespace
