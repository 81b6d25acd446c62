// Printing the served URLs.
#include "server/ui/ServedAddresses.h"

#include "platform/Network.h"
#include "server/ui/ServerApp.h"
#include "server/ui/TerminalQrCode.h"

void printServedAddresses(std::FILE* out, uint16_t port) {
    char first[48] = "";
    for (const auto& address : platform::interfaceAddresses()) {
        char text[16];
        platform::formatAddress(address.data(), text);
        char url[48];
        if (port == 80)
            std::snprintf(url, sizeof url, "http://%s/", text);
        else
            std::snprintf(url, sizeof url, "http://%s:%u/", text, port);
        std::fprintf(out, "%s\n", url);
        if (first[0] == '\0')
            std::snprintf(first, sizeof first, "%s", url);
    }
    // A phone opens the first address by its camera.
    if (first[0] != '\0') {
        std::fprintf(out, "Open %s on a phone with this code:\n", first);
        printQrCode(out, first);
    }
    std::fflush(out);
}

void printPasswordNotice(std::FILE* out, const ServerApp* app) {
    if (app == nullptr)
        return;
    std::string notice = passwordEnforcementNotice(app->settings, app->options.passwordEnforcement);
    if (notice.empty())
        return;
    std::fprintf(out, "%s\n", notice.c_str());
    std::fflush(out);
}
