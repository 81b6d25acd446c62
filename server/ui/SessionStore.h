// The sessions of protected mode: random tokens that a successful password check hands out.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using SessionTime = std::chrono::steady_clock::time_point;

// 128 random bits written as 32 lower-case hex digits.
inline constexpr size_t SESSION_TOKEN_LENGTH = 32;
// At most this many sessions exist; a new one beyond it ends the one used longest ago.
inline constexpr size_t SESSION_CAPACITY = 256;
// A session ends after this long without a request that shows it.
inline constexpr std::chrono::hours SESSION_IDLE_LIMIT{12};

// Kept in memory only, so every start of the server ends all sessions. Any worker thread may call
// every operation; a lock guards the table.
class SessionStore {
  public:
    // A new session's token; empty when the system gave no random bits (no session is opened).
    std::string open(SessionTime now);

    // True when token names a live session, whose idle time then starts again. Every stored token
    // is compared in full, so the time taken does not tell how much of a guess was right.
    bool use(std::string_view token, SessionTime now);

    size_t count();

  private:
    struct Session {
        char token[SESSION_TOKEN_LENGTH];
        SessionTime lastUse;
    };
    void dropExpired(SessionTime now);

    std::mutex lock;
    std::vector<Session> sessions;
};
