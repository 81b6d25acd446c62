// The tickets that requests holding their worker for long (screen and control sessions) take.
#pragma once

#include <cstdint>

// At most this many long sessions hold workers at once, so that file commands always have the
// rest of the workers.
inline constexpr int32_t LONG_SESSION_LIMIT = 3;

// Whether a long session may start: taken at its start, given back when it ends (on
// destruction). Any kind of long session takes one from the same count.
class LongSessionTicket {
  public:
    LongSessionTicket();
    ~LongSessionTicket();
    LongSessionTicket(const LongSessionTicket&) = delete;
    LongSessionTicket& operator=(const LongSessionTicket&) = delete;

    // False when LONG_SESSION_LIMIT sessions were running already: the session must not start.
    bool granted() const { return held; }

  private:
    bool held = false;
};

// Long sessions holding a ticket now.
int32_t runningLongSessions();
