// The routing table of commands and web URLs.
#include "server/ui/RequestDispatch.h"

#include "server/commands/CommandHandler.h"
#include "server/commands/CommandProtocol.h"
#include "server/http/UrlPath.h"
#include "server/http/WebContent.h"
#include "server/net/Connection.h"
#include "server/ui/AccessLog.h"

#include <cstring>
#include <string_view>

bool isCommandNumber(int32_t commandId) {
    return (commandId >= CMD_GET_CONFIGURE && commandId <= CMD_REMOTE_DISPLAY &&
            commandId != CMD_FOLDER_LISTING) ||
           commandId == CMD_GET_FEATURES || commandId == CMD_SEARCH_NAMES || commandId == CMD_UPLOAD_STATE ||
           commandId == CMD_UPLOAD_FROM || commandId == CMD_FILE_HASH || commandId == CMD_COPY ||
           commandId == CMD_UPLOAD_FILES;
}

AccessNeed accessNeedOf(int32_t commandId) {
    return commandId == CMD_GET_CONFIGURE || commandId == CMD_CHECK_PASSWORD ? AccessNeed::HostOnly
                                                                             : AccessNeed::Session;
}

namespace {

// URLs under this prefix belong to the server's own features; every other URL is a web file.
constexpr char EXTENSION_PREFIX[] = "/.kelvane/";

// The read path: the rest of the URL names a file under the root.
constexpr char FILE_READ_PREFIX[] = "/.kelvane/file/";

// Archives: the rest of the URL names a folder under the root.
constexpr char ARCHIVE_PREFIX[] = "/.kelvane/zip/";

bool isExtensionUrl(const char* url) {
    return std::strncmp(url, EXTENSION_PREFIX, sizeof EXTENSION_PREFIX - 1) == 0;
}

// The URL's path: what comes before any query.
bool pathIs(const char* url, const char* path) {
    const size_t length = std::strlen(path);
    return std::strncmp(url, path, length) == 0 && (url[length] == '\0' || url[length] == '?');
}

void sendExtensionNotFound(Connection& connection) {
    static constexpr char REPLY[] =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    connection.sendAll(REPLY, sizeof REPLY - 1);
}

} // namespace

void RequestDispatcher::routeExtension(Connection& connection) {
    if (pathIs(connection.url, "/.kelvane/screen")) {
        // The channel reads and changes the screen: the same Host, Origin and session rules as
        // the commands.
        if (!access.admit(connection, AccessNeed::Session))
            return;
        // The channel's frames leave as they are written, never held back for a larger send.
        connection.gatherReplies(ReplyGathering::Off);
        // A viewer's worker shows in the status window like a display session's.
        connection.showCommand(CMD_REMOTE_DISPLAY);
        return commands.screenChannel(connection);
    }
    if (std::strncmp(connection.url, FILE_READ_PREFIX, sizeof FILE_READ_PREFIX - 1) == 0) {
        // A file's bytes are read as a command reads them: the same Host, Origin and session rules.
        if (!access.admit(connection, AccessNeed::Session))
            return;
        std::string_view path = urlPathOf(connection.url);
        return commands.readFileByUrl(connection, path.substr(sizeof FILE_READ_PREFIX - 1));
    }
    if (std::strncmp(connection.url, ARCHIVE_PREFIX, sizeof ARCHIVE_PREFIX - 1) == 0) {
        if (!access.admit(connection, AccessNeed::Session))
            return;
        std::string_view path = urlPathOf(connection.url);
        return commands.sendFolderArchive(connection, path.substr(sizeof ARCHIVE_PREFIX - 1));
    }
    sendExtensionNotFound(connection);
}

void RequestDispatcher::handleRequest(Connection& connection) {
    int32_t commandId = connection.requestCommandId();
    if (isCommandNumber(commandId) && !access.admit(connection, accessNeedOf(commandId)))
        return;
    switch (commandId) {
    case CMD_GET_CONFIGURE:
        return sendConfiguration(settings, connection);
    case CMD_LIST_FOLDER:
        return commands.listFolder(connection);
    case CMD_NOOP_3002:
    case CMD_USER_LOGON:
    case CMD_DOWNLOAD_FOLDER:
    case CMD_UPLOAD_FOLDER:
        return; // no reply: the connection closes right after the header block
    case CMD_DOWNLOAD_FILE:
        return commands.downloadFile(connection);
    case CMD_UPLOAD_FILE:
        return commands.uploadFile(connection);
    case CMD_DELETE_FILE:
        return commands.deleteFile(connection);
    case CMD_DELETE_FOLDER:
        return commands.deleteFolder(connection);
    case CMD_CREATE_FOLDER:
        return commands.createFolder(connection);
    case CMD_CHECK_DISK_SPACE:
        return commands.checkDiskSpace(connection);
    case CMD_CHECK_PASSWORD:
        return access.checkPassword(connection);
    case CMD_MOVE:
        return commands.moveItem(connection);
    case CMD_REMOTE_CONTROL:
        // Sessions pause between the pieces of their reply: each piece leaves at once.
        connection.gatherReplies(ReplyGathering::Off);
        return commands.remoteControlSession(connection);
    case CMD_REMOTE_DISPLAY:
        connection.gatherReplies(ReplyGathering::Off);
        return commands.remoteDisplaySession(connection);
    case CMD_GET_FEATURES:
        return sendFeatures(connection);
    case CMD_SEARCH_NAMES:
        return commands.searchNames(connection);
    case CMD_UPLOAD_STATE:
        return commands.uploadState(connection);
    case CMD_UPLOAD_FROM:
        return commands.uploadFrom(connection);
    case CMD_FILE_HASH:
        return commands.fileHash(connection);
    case CMD_COPY:
        return commands.copyItem(connection);
    case CMD_UPLOAD_FILES:
        return commands.uploadFiles(connection);
    default:
        // 3004, 0 (no Command-ID) and every unknown number are web requests, apart from the URLs
        // of the server's own features.
        if (isExtensionUrl(connection.url))
            return routeExtension(connection);
        return serveWebRequest(connection);
    }
}

void RequestDispatcher::requestEnded(const Connection& connection) {
    if (accessLog != nullptr)
        accessLog->write(accessLogEntryFor(connection));
}
