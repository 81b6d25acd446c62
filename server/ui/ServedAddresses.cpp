// Printing the served URLs.
#include "server/ui/ServedAddresses.h"

#include "platform/Network.h"
#include "server/ui/ServerApp.h"

void printServedAddresses(std::FILE* out, uint16_t port) {
    for (const auto& address : platform::interfaceAddresses()) {
        char text[16];
        platform::formatAddress(address.data(), text);
        if (port == 80)
            std::fprintf(out, "http://%s/\n", text);
        else
            std::fprintf(out, "http://%s:%u/\n", text, port);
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
