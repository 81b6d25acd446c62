// Path line helpers shared by the file commands.
#include "server/commands/CommandPaths.h"

#include "server/commands/CommandHandler.h"
#include "server/http/TextConversion.h"
#include "server/net/Connection.h"
#include "server/settings/ServerSettings.h"

#include <string>

bool readPathLine(Connection& connection, PathLine& line) {
    line.length = connection.readLine(line.text, PATH_LINE_SIZE);
    // A negative length means no line arrived; returning here keeps unread lines out of the tally.
    if (line.length < 0)
        return false;
    connection.tally.notePath(line.text);
    return true;
}

std::unique_ptr<char16_t[]> toWidePath(const PathLine& line) {
    std::unique_ptr<char16_t[]> wide;
    toWide(line.text, wide);
    return wide;
}

const char* CommandHandler::rootFolder() const {
    // Without settings, paths resolve under the current folder; otherwise the pointer belongs to
    // the settings' rootFolder string.
    return settings != nullptr ? settings->rootFolder.c_str() : ".";
}

bool joinPath(BuiltPath& result, const char16_t* folder, const char16_t* name) {
    size_t folderLength = std::char_traits<char16_t>::length(folder);
    size_t nameLength = std::char_traits<char16_t>::length(name);
    // Counts folder, separator and NUL: folder 3 and name 4 need 3+1+4+1 = 9 units; the join fails
    // only above MAX_PATH_UNITS, before anything is written.
    if (folderLength + 1 + nameLength + 1 > platform::MAX_PATH_UNITS)
        return false;
    std::char_traits<char16_t>::copy(result, folder, folderLength);
    result[folderLength] = u'\\';
    std::char_traits<char16_t>::copy(result + folderLength + 1, name, nameLength);
    result[folderLength + 1 + nameLength] = u'\0';
    return true;
}
