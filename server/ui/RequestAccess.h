// Who may send commands: the Host and Origin rules, the sessions of protected mode and the
// password check that opens them.
#pragma once

#include "server/ui/GuessingBackOff.h"
#include "server/ui/HostCheck.h"
#include "server/ui/SessionStore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Connection;
struct ServerSettings;

// Whether commands need a session while UsePass is 1 (Required), or the password is only asked
// for by the browser, which any other client may skip (BrowserOnly).
enum class PasswordEnforcement { BrowserOnly, Required };

// What a request must show besides an acceptable Host and Origin.
enum class AccessNeed { HostOnly, Session };

inline constexpr const char* SESSION_COOKIE_NAME = "kelvane-session";

struct AccessOptions {
    PasswordEnforcement password = PasswordEnforcement::BrowserOnly;
    // The machine's own names and those given with --allow-host.
    HostNames hostNames;
};

// Shared by every worker; the session and back-off tables guard themselves.
class RequestAccess {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // settings must outlive this object; it is read on every check (UsePass, the password).
    explicit RequestAccess(const ServerSettings& serverSettings) : settings(serverSettings) {}

    // Called once before the server starts; clock is for tests (the steady clock otherwise).
    void configure(AccessOptions accessOptions, Clock clock = {});

    // Lets the request through (true) or answers it with 403 Forbidden and a one-line reason
    // (false); a refused request is not acted on. For every command and every extension URL.
    bool admit(Connection& connection, AccessNeed need);

    // The password check (3013): the line is compared in constant time and answered with the word 0
    // for a match and 1 otherwise. While the client's address is paused after repeated failures
    // the answer is 1 without a comparison. A match in protected mode opens a session, whose cookie
    // the reply sets.
    void checkPassword(Connection& connection);

    // True when commands need a session now: protected mode and UsePass 1.
    bool sessionsRequired() const;

    SessionStore sessions;
    GuessingBackOff backOff;

  private:
    // The reason for refusing the request, or null.
    const char* refusalReason(const Connection& connection, AccessNeed need);
    std::chrono::steady_clock::time_point now() const;

    const ServerSettings& settings;
    AccessOptions options;
    Clock clock;
};

// The 403 reply: status line, Content-Type, Connection: close, Content-Length and the reason as one
// line of text. Never the 200 reply header, so no client takes it for an answer.
void sendForbidden(Connection& connection, const char* reason);

// The text printed once at start when UsePass is 1 but commands need no session; empty otherwise.
std::string passwordEnforcementNotice(const ServerSettings& settings, PasswordEnforcement enforcement);
