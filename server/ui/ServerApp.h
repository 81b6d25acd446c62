// The application object: settings, command handler, request dispatch and the status window link.
#pragma once

#include "server/commands/CommandHandler.h"
#include "server/settings/ServerSettings.h"
#include "server/ui/AccessLog.h"
#include "server/ui/RequestDispatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MainStatusDialog;
class WindowToolkit;

// Where the program keeps its state; filled from the command line.
struct ServerOptions {
    uint16_t port = 80;
    std::string rootFolder = ".";
    std::string registryPath;
    bool headless = false;
    // Required: while UsePass is 1, commands other than Get Configure and the password check need
    // the session that a successful check opens.
    PasswordEnforcement passwordEnforcement = PasswordEnforcement::BrowserOnly;
    // Host names accepted for commands besides address literals, localhost and the machine's names.
    std::vector<std::string> allowedHosts;
    // How a headless run writes its access log to standard output.
    AccessLogFormat logFormat = AccessLogFormat::Text;
    // Whether a headless run also prints every change of a worker's row.
    bool logWorkers = false;
    // Whether the server announces itself on the local network once it listens (the program turns
    // it on unless --no-announce is given).
    bool announce = false;
};

class ServerApp {
  public:
    // Takes the settings snapshot; the only time the running server reads its settings.
    explicit ServerApp(ServerOptions options = {});
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;
    virtual ~ServerApp() = default;

    // Loads the compression library, creates the status window on toolkit (which starts the
    // server), runs the message loop until Exit and winds down. 1 when the loop ended normally,
    // 0 when start-up failed.
    virtual int startUp(WindowToolkit& toolkit);

    // Announces the server as "Kelvane on HOST" on port when options.announce is set; what
    // prevented it is kept in announcementNotice. Called once the server listens.
    void announce(uint16_t port);
    // Empty, or one line saying why the server is not announced; set before the log starts.
    std::string announcementNotice;

    // The root folder and the settings snapshot, taken once at construction; read-only afterwards.
    ServerSettings settings;
    // Works on settings; its remote sessions come from the program's module.
    CommandHandler commandHandler;
    // The Host, Origin and session rules of commands; configured from the options at construction.
    RequestAccess access{settings};
    // What the workers hand every request to.
    RequestDispatcher dispatcher{commandHandler, settings, access};
    // Owned; exists from start-up until the message loop has ended.
    MainStatusDialog* mainDialog = nullptr;
    // The access log of a headless run, which the dispatcher writes to; null otherwise.
    std::unique_ptr<StreamAccessLog> headlessAccessLog;

    const ServerOptions options;
    // What the program returns once startUp has returned 1.
    int exitStatus = 0;
};
