// Routing of one request to a command or to the web content.
#pragma once

#include "server/net/RequestHandler.h"

class AccessLogSink;
class CommandHandler;
struct ServerSettings;

// The request handler that kelvane-server gives its workers: the Command-ID header picks the
// command; requests without one (and unknown numbers) are web requests.
class RequestDispatcher final : public RequestHandler {
  public:
    // Both must outlive every worker that uses this dispatcher.
    RequestDispatcher(CommandHandler& commandHandler, const ServerSettings& serverSettings)
        : commands(commandHandler), settings(serverSettings) {}

    void handleRequest(Connection& connection) override;
    // Reports the request to accessLog, when there is one.
    void requestEnded(const Connection& connection) override;

    // Set at start-up, before the server starts, and kept for the whole run; null: no log.
    AccessLogSink* accessLog = nullptr;

  private:
    CommandHandler& commands;
    const ServerSettings& settings;
};
