// Routing of one request to a command or to the web content.
#pragma once

#include "server/net/RequestHandler.h"
#include "server/ui/RequestAccess.h"

#include <cstdint>

class AccessLogSink;
class CommandHandler;
struct ServerSettings;

// The request handler that kelvane-server gives its workers: the Command-ID header picks the
// command; requests without one (and unknown numbers) are web requests. Every command passes the
// access rules first; web requests are served whatever their Host.
class RequestDispatcher final : public RequestHandler {
  public:
    // All three must outlive every worker that uses this dispatcher.
    RequestDispatcher(CommandHandler& commandHandler, const ServerSettings& serverSettings,
                      RequestAccess& requestAccess)
        : commands(commandHandler), settings(serverSettings), access(requestAccess) {}

    void handleRequest(Connection& connection) override;
    // Reports the request to accessLog, when there is one.
    void requestEnded(const Connection& connection) override;

    // Set at start-up, before the server starts, and kept for the whole run; null: no log.
    AccessLogSink* accessLog = nullptr;

  private:
    // A request under the reserved prefix /.kelvane/: its feature, or 404 for an unknown one.
    void routeExtension(Connection& connection);

    CommandHandler& commands;
    const ServerSettings& settings;
    RequestAccess& access;
};

// True when the number selects a command (not a web request).
bool isCommandNumber(int32_t commandId);
// What a command must show to be served: Get Configure and the password check need no session.
AccessNeed accessNeedOf(int32_t commandId);
