// The access rules of commands and the password check of protected mode.
#include "server/ui/RequestAccess.h"

#include "server/commands/CommandHandler.h"
#include "server/commands/CommandProtocol.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"
#include "server/settings/ServerSettings.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

uint32_t clientAddressOf(const Connection& connection) {
    if (connection.slotIndex < 0 || connection.slotIndex >= WORKER_COUNT)
        return 0;
    return workerSlots[connection.slotIndex].clientAddress.load(std::memory_order_relaxed);
}

} // namespace

void RequestAccess::configure(AccessOptions accessOptions, Clock accessClock) {
    options = std::move(accessOptions);
    clock = std::move(accessClock);
}

std::chrono::steady_clock::time_point RequestAccess::now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
}

bool RequestAccess::sessionsRequired() const {
    return options.password == PasswordEnforcement::Required && settings.usePass != 0;
}

const char* RequestAccess::refusalReason(const Connection& connection, AccessNeed need) {
    // A request without Host comes from no browser (browsers always send one), so no web page can
    // use it to reach the commands; it is served as before.
    const char* host = connection.headers.findValue("Host");
    if (host != nullptr && !hostIsAllowed(host, options.hostNames))
        return "This server does not answer commands for that host name.";
    const char* origin = connection.headers.findValue("Origin");
    if (origin != nullptr && (host == nullptr || !originMatchesHost(origin, host)))
        return "Commands from another web site are not accepted.";
    if (need == AccessNeed::Session && sessionsRequired()) {
        const char* cookies = connection.headers.findValue("Cookie");
        bool valid = false;
        if (cookies != nullptr) {
            for (std::string_view token : cookieValues(cookies, SESSION_COOKIE_NAME))
                valid = sessions.use(token, now()) || valid;
        }
        if (!valid)
            return "The password is required: check it again to continue.";
    }
    return nullptr;
}

bool RequestAccess::admit(Connection& connection, AccessNeed need) {
    const char* reason = refusalReason(connection, need);
    if (reason == nullptr)
        return true;
    sendForbidden(connection, reason);
    return false;
}

void RequestAccess::checkPassword(Connection& connection) {
    char line[PASSWORD_LINE_SIZE];
    if (!readPasswordLine(connection, line))
        return;
    uint32_t address = clientAddressOf(connection);
    auto time = now();
    bool matched = false;
    if (backOff.mayCompare(address, time)) {
        matched = passwordMatches(settings, line);
        if (matched)
            backOff.recordSuccess(address);
        else
            backOff.recordFailure(address, time);
    }
    std::memset(line, 0, sizeof line);
    if (matched && sessionsRequired()) {
        std::string token = sessions.open(time);
        if (token.empty()) {
            // Without random bits no session can be opened: a match that opens none would look like
            // a success the next command then refuses.
            sendForbidden(connection, "The server could not open a session.");
            return;
        }
        std::string cookie = std::string("Set-Cookie: ") + SESSION_COOKIE_NAME + "=" + token +
                             "; HttpOnly; SameSite=Strict; Path=/";
        connection.addReplyHeaderLine(cookie.c_str());
    }
    sendPasswordAnswer(connection, matched ? PasswordMatch::Yes : PasswordMatch::No);
}

void sendForbidden(Connection& connection, const char* reason) {
    char reply[512];
    int length = std::snprintf(reply, sizeof reply,
                               "HTTP/1.1 403 Forbidden\r\n"
                               "Cache-Control: no-store\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Connection: close\r\n"
                               "Content-Length: %zu\r\n"
                               "\r\n"
                               "%s\n",
                               std::strlen(reason) + 1, reason);
    if (length > 0 && length < static_cast<int>(sizeof reply))
        connection.sendAll(reply, length);
}

std::string passwordEnforcementNotice(const ServerSettings& settings, PasswordEnforcement enforcement) {
    if (settings.usePass == 0 || enforcement == PasswordEnforcement::Required)
        return {};
    return "Note: the password is checked by the browser only; any other client can use the server "
           "without it. Start kelvane-server with --require-password to enforce it.";
}
