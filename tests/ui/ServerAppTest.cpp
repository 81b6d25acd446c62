// The application object: its settings snapshot and what it gives the command handler.
#include "server/ui/ServerApp.h"

#include "server/settings/RegistryAccess.h"
#include "server/settings/SettingsKeys.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class ServerAppTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::setRegistryFile(storePath); }
    void TearDown() override { platform::setRegistryFile(""); }

    int writeText(const char16_t* name, const std::u16string& text) {
        return writeRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, name, text.c_str(), REG_SZ, 0);
    }
    int writeNumber(const char16_t* name, uint32_t number) {
        return writeRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, name, &number, REG_DWORD, 4);
    }

    TemporaryFolder folder;
    std::string storePath = folder.file("registry.reg");
};

TEST_F(ServerAppTest, ServerAppTakesItsSnapshotOnceAtConstruction) {
    ASSERT_EQ(writeNumber(USE_PASS_VALUE, 1), 1);
    ASSERT_EQ(writeText(PASSWORD_VALUE, u"secret"), 1);
    ASSERT_EQ(writeText(DESKTOP_INIT_PATH_VALUE, u"\\Desk\\"), 1);
    ServerOptions options;
    options.registryPath = storePath;
    ServerApp app(options);
    EXPECT_EQ(app.settings.usePass, 1);
    EXPECT_STREQ(app.settings.password, "secret");
    EXPECT_STREQ(app.settings.desktopInitPath, "Desk");
    EXPECT_STREQ(app.settings.pocketPcInitPath, "");
    ASSERT_EQ(writeText(PASSWORD_VALUE, u"changed"), 1);
    EXPECT_STREQ(app.settings.password, "secret") << "later writes reach the server only at its next start";
}

TEST_F(ServerAppTest, CommandHandlerServesTheRootFolderOfTheOptions) {
    ServerOptions options;
    options.rootFolder = folder.path();
    options.registryPath = storePath;
    ServerApp app(options);
    ASSERT_EQ(app.commandHandler.settings, &app.settings);
    EXPECT_EQ(app.settings.rootFolder, folder.path());
    EXPECT_NE(app.commandHandler.remoteSessions.display, nullptr) << "the sessions come from the module";
    EXPECT_NE(app.commandHandler.remoteSessions.control, nullptr);
}

} // namespace
