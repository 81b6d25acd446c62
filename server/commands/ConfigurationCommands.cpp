// Get Configure (3000) and the password check (3013), both on the settings snapshot.
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandProtocol.h"
#include "server/net/Connection.h"
#include "server/settings/ServerSettings.h"

#include <cstring>

namespace {

// Room for either text with its NUL, padded.
constexpr int32_t PASSWORD_COMPARE_SIZE = 32;

// The text's bytes before its NUL, at most limit of them; into keeps its zeros after them.
void copyUpToNul(char* into, const char* text, int32_t limit) {
    for (int32_t i = 0; i < limit && text[i] != '\0'; ++i)
        into[i] = text[i];
}

void sendNarrowString(Connection& connection, const char* text) {
    connection.sendAll(text, static_cast<int64_t>(std::strlen(text)) + 1);
}

} // namespace

void sendConfiguration(const ServerSettings& settings, Connection& connection) {
    // Nothing of the request body is read, and no send result changes what follows.
    connection.writeResponseHeader(200, 0, 0);
    connection.sendWord(1);
    connection.sendWord(static_cast<uint32_t>(settings.usePass));
    sendNarrowString(connection, settings.desktopInitPath);
    sendNarrowString(connection, settings.pocketPcInitPath);
}

bool readPasswordLine(Connection& connection, char* line) {
    return connection.readLine(line, PASSWORD_LINE_SIZE) >= 0;
}

bool passwordMatches(const ServerSettings& settings, const char* line) {
    // Both texts padded with NULs to one fixed length, then every byte compared: a wrong guess
    // takes as long as a right one whatever it shares with the password.
    static_assert(PASSWORD_LINE_SIZE <= PASSWORD_COMPARE_SIZE &&
                  SNAPSHOT_PASSWORD_SIZE <= PASSWORD_COMPARE_SIZE);
    char offered[PASSWORD_COMPARE_SIZE] = {};
    char stored[PASSWORD_COMPARE_SIZE] = {};
    copyUpToNul(offered, line, PASSWORD_LINE_SIZE - 1);
    copyUpToNul(stored, settings.password, SNAPSHOT_PASSWORD_SIZE - 1);
    unsigned difference = 0;
    for (int32_t i = 0; i < PASSWORD_COMPARE_SIZE; ++i)
        difference |= static_cast<unsigned char>(offered[i]) ^ static_cast<unsigned char>(stored[i]);
    return difference == 0;
}

void sendPasswordAnswer(Connection& connection, PasswordMatch match) {
    connection.writeResponseHeader(200, 0, 0);
    connection.sendWord(match == PasswordMatch::Yes ? 0 : 1);
}

void checkPassword(const ServerSettings& settings, Connection& connection) {
    char line[PASSWORD_LINE_SIZE];
    if (!readPasswordLine(connection, line))
        return;
    // Only match or no match: an answer that ordered the guess against the password would let a
    // client find it one byte at a time.
    sendPasswordAnswer(connection, passwordMatches(settings, line) ? PasswordMatch::Yes : PasswordMatch::No);
}
