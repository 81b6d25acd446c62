// Remote display (3016), remote control (3015) and the screen channel: the sessions of the table,
// or the answers of a server that has none.
#include "server/commands/CommandHandler.h"
#include "server/net/Connection.h"

void CommandHandler::remoteDisplaySession(Connection& connection) {
    if (remoteSessions.display != nullptr)
        return remoteSessions.display(connection);
    sendDisplayUnavailable(connection);
}

void CommandHandler::remoteControlSession(Connection& connection) {
    if (remoteSessions.control != nullptr)
        return remoteSessions.control(connection);
    sendControlUnavailable(connection);
}

void CommandHandler::screenChannel(Connection& connection) {
    if (remoteSessions.screenChannel != nullptr)
        return remoteSessions.screenChannel(connection);
    sendScreenChannelUnavailable(connection);
}

void sendScreenChannelUnavailable(Connection& connection) {
    // The channel's viewer falls back to the display and control sessions on any refusal.
    static constexpr char REPLY[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    connection.sendAll(REPLY, sizeof REPLY - 1);
}

void sendDisplayUnavailable(Connection& connection) {
    connection.writeResponseHeader(200, 0, 0);
}

void sendControlUnavailable(Connection& connection) {
    uint8_t record[INPUT_RECORD_SIZE];
    while (connection.readInputEvent(record)) {
    }
    connection.writeResponseHeader(200, 0, 0);
    connection.sendWord(0);
}
