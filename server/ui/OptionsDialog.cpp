// The Options dialog's registry reads and writes.
#include "server/ui/OptionsDialog.h"

#include "platform/ByteOrder.h"
#include "server/settings/RegistryAccess.h"
#include "server/settings/SettingsKeys.h"

#include <cstring>

namespace {

// Room for a text read: more than the 260 bytes every read may fill, so the text always ends
// with a NUL.
constexpr size_t TEXT_ROOM = 260;

std::u16string readText(const char16_t* valueName) {
    char16_t room[TEXT_ROOM] = {};
    readRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, valueName, room);
    return std::u16string(room);
}

void writeText(const char16_t* valueName, const std::u16string& text) {
    writeRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, valueName, text.c_str(), REG_SZ, 0);
}

} // namespace

int OptionsDialog::initialise() {
    // Every read offers 260 bytes, also the one for the four-byte number.
    uint8_t number[REGISTRY_READ_SIZE] = {};
    readRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, USE_PASS_VALUE, number);
    password = readText(PASSWORD_VALUE);
    desktopInitPath = readText(DESKTOP_INIT_PATH_VALUE);
    pocketPcInitPath = readText(POCKET_PC_INIT_PATH_VALUE);
    usePass = platform::loadLittleEndian32(number) != 0 ? 1 : 0;
    return 1;
}

void OptionsDialog::onOk() {
    uint8_t value[4];
    platform::storeLittleEndian32(value, usePass != 0 ? 1 : 0);
    writeRegistryValue(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, USE_PASS_VALUE, value, REG_DWORD, 4);
    writeText(PASSWORD_VALUE, password);
    writeText(DESKTOP_INIT_PATH_VALUE, desktopInitPath);
    writeText(POCKET_PC_INIT_PATH_VALUE, pocketPcInitPath);
}
