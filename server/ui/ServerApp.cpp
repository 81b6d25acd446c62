// Construction of the application object: the settings snapshot is taken here, once, and the
// command handler is given the settings and the remote sessions.
#include "server/ui/ServerApp.h"

#include "platform/Network.h"
#include "platform/Registry.h"
#include "platform/ServiceAnnouncement.h"
#include "server/ui/RemoteSessionLibrary.h"

#include <utility>

ServerApp::ServerApp(ServerOptions serverOptions) : options(std::move(serverOptions)) {
    // The store the whole program reads and the Options dialog writes.
    platform::setRegistryFile(options.registryPath);
    settings.rootFolder = options.rootFolder;
    loadSettings(settings);
    commandHandler.settings = &settings;
    commandHandler.remoteSessions = remoteSessionsFromModule();

    char machineName[256] = {};
    platform::hostName(machineName, sizeof machineName);
    AccessOptions accessOptions;
    accessOptions.password = options.passwordEnforcement;
    accessOptions.hostNames = machineHostNames(machineName);
    for (const std::string& name : options.allowedHosts)
        accessOptions.hostNames.names.push_back(name);
    access.configure(std::move(accessOptions));
}

void ServerApp::announce(uint16_t port) {
    if (!options.announce)
        return;
    char host[256];
    std::string name = "Kelvane on ";
    name += platform::hostName(host, sizeof host) == 0 ? host : "this device";
    std::string problem = platform::announceHttpService(name, port);
    if (!problem.empty())
        announcementNotice = "kelvane-server: not announced on the network: " + problem;
}
