// Remote display (3016) and remote control (3015): the sessions of the table, or the answers of a
// server that has none.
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
