// The count of long sessions, shared by every worker.
#include "server/net/LongSessions.h"

#include <atomic>

namespace {
std::atomic<int32_t> sessions{0};
} // namespace

LongSessionTicket::LongSessionTicket() {
    int32_t running = sessions.load();
    while (running < LONG_SESSION_LIMIT) {
        if (sessions.compare_exchange_weak(running, running + 1)) {
            held = true;
            return;
        }
    }
}

LongSessionTicket::~LongSessionTicket() {
    if (held)
        sessions.fetch_sub(1);
}

int32_t runningLongSessions() {
    return sessions.load();
}
