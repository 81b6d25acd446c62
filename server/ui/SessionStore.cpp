// The session table: opening, using and ending sessions.
#include "server/ui/SessionStore.h"

#include "platform/Random.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Differences are collected over the whole length; no early exit on the first mismatch.
bool sameToken(const char* stored, std::string_view offered) {
    // A length mismatch returns at once, but that reveals nothing, since every stored token has
    // the fixed length SESSION_TOKEN_LENGTH.
    if (offered.size() != SESSION_TOKEN_LENGTH)
        return false;
    unsigned difference = 0;
    // Each byte pair is XORed and the result ORed in, so any differing byte leaves a bit set and
    // the result is true only when all 32 match.
    for (size_t i = 0; i < SESSION_TOKEN_LENGTH; ++i)
        difference |= static_cast<unsigned char>(stored[i]) ^ static_cast<unsigned char>(offered[i]);
    return difference == 0;
}

} // namespace

void SessionStore::dropExpired(SessionTime now) {
    // Uses >=, so a session last used exactly SESSION_IDLE_LIMIT (12 hours) ago already counts as
    // expired. Callers hold the lock.
    std::erase_if(sessions,
                  [&](const Session& session) { return now - session.lastUse >= SESSION_IDLE_LIMIT; });
}

std::string SessionStore::open(SessionTime now) {
    // Half the token length in bytes (16), because each byte becomes two hex digits.
    uint8_t bits[SESSION_TOKEN_LENGTH / 2];
    // The random bits are fetched before the lock is taken, so a slow source does not hold up
    // other workers.
    if (!platform::randomBytes(bits, sizeof bits))
        return {};
    static constexpr char DIGITS[] = "0123456789abcdef";
    Session session{};
    for (size_t i = 0; i < sizeof bits; ++i) {
        // The high nibble comes first, then the low one. For example, byte 0xA3 becomes "a3".
        session.token[2 * i] = DIGITS[bits[i] >> 4];
        session.token[2 * i + 1] = DIGITS[bits[i] & 0x0F];
    }
    session.lastUse = now;

    std::lock_guard<std::mutex> guard(lock);
    dropExpired(now);
    // Expired sessions are dropped first, so eviction happens only when SESSION_CAPACITY live
    // sessions remain. It then removes the one with the earliest lastUse.
    if (sessions.size() >= SESSION_CAPACITY) {
        auto oldest =
            std::min_element(sessions.begin(), sessions.end(),
                             [](const Session& a, const Session& b) { return a.lastUse < b.lastUse; });
        sessions.erase(oldest);
    }
    sessions.push_back(session);
    return std::string(session.token, SESSION_TOKEN_LENGTH);
}

bool SessionStore::use(std::string_view token, SessionTime now) {
    std::lock_guard<std::mutex> guard(lock);
    dropExpired(now);
    Session* found = nullptr;
    // There is no break on a match: every stored token is compared, so the time taken does not
    // depend on where the match sits.
    for (Session& session : sessions) {
        if (sameToken(session.token, token))
            found = &session;
    }
    if (found == nullptr)
        return false;
    // Refreshing lastUse restarts the session's idle time.
    found->lastUse = now;
    return true;
}

size_t SessionStore::count() {
    std::lock_guard<std::mutex> guard(lock);
    return sessions.size();
}
