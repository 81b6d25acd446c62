// Routing of one request to a command or to the web content.
#pragma once

#include "server/net/RequestHandler.h"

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

  private:
    // A request under the reserved prefix /.kelvane/: its feature, or 404 for an unknown one.
    void routeExtension(Connection& connection);

    CommandHandler& commands;
    const ServerSettings& settings;
};
