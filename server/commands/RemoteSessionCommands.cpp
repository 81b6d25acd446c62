// Remote display (3016), remote control (3015) and the screen channel: the sessions of the table,
// or the answers of a server that has none.
#include "server/commands/CommandHandler.h"
#include "server/net/Connection.h"
#include "server/net/LongSessions.h"

namespace {

// A session that finds every long-session ticket taken is refused at once, with a status that no
// client takes for a session's reply, so that file commands keep their workers.
void refuseBusy(Connection& connection) {
    static const char reply[] = "HTTP/1.1 503 Service Unavailable\r\n"
                                "Content-Type: text/plain\r\n"
                                "Connection: close\r\n"
                                "Retry-After: 5\r\n"
                                "\r\n"
                                "The device is busy with other screen viewers.\n";
    connection.sendAll(reply, static_cast<int64_t>(sizeof reply - 1));
}

} // namespace

void CommandHandler::remoteDisplaySession(Connection& connection) {
    LongSessionTicket ticket;
    if (!ticket.granted())
        return refuseBusy(connection);
    if (remoteSessions.display != nullptr)
        return remoteSessions.display(connection);
    sendDisplayUnavailable(connection);
}

void CommandHandler::remoteControlSession(Connection& connection) {
    LongSessionTicket ticket;
    if (!ticket.granted())
        return refuseBusy(connection);
    if (remoteSessions.control != nullptr)
        return remoteSessions.control(connection);
    sendControlUnavailable(connection);
}

void CommandHandler::screenChannel(Connection& connection) {
    LongSessionTicket ticket;
    if (!ticket.granted())
        return refuseBusy(connection);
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
