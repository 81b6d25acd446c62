// The routing table of commands and web URLs.
#include "server/ui/RequestDispatch.h"

#include "server/commands/CommandHandler.h"
#include "server/commands/CommandProtocol.h"
#include "server/http/WebContent.h"
#include "server/net/Connection.h"
#include "server/ui/AccessLog.h"

void RequestDispatcher::handleRequest(Connection& connection) {
    switch (connection.requestCommandId()) {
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
        return checkPassword(settings, connection);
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
    default:
        // 3004, 0 (no Command-ID) and every unknown number are web requests.
        return serveWebRequest(connection);
    }
}

void RequestDispatcher::requestEnded(const Connection& connection) {
    if (accessLog != nullptr)
        accessLog->write(accessLogEntryFor(connection));
}
