// The long-session tickets: never more than the limit at once, whatever the threads do.
#include "server/net/LongSessions.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Eight threads each take 2000 tickets in turn; the holding counter goes up and down only around a
// granted ticket, so the peak in most is how many granted tickets were ever held at the same
// moment.
TEST(LongSessionTicketTest, NeverMoreThanThreeAtOnce) {
    std::atomic<int32_t> holding{0};
    std::atomic<int32_t> most{0};
    std::atomic<int32_t> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The ticket lives only for this pass of the loop, so each granted one is held
                // while the counters are updated.
                LongSessionTicket ticket;
                if (!ticket.granted())
                    continue;
                granted.fetch_add(1);
                int32_t now = holding.fetch_add(1) + 1;
                int32_t seen = most.load();
                // On failure compare_exchange_weak reloads seen with the current peak, so the loop
                // ends once most is at least now; for example, with now 3 and most 2, most becomes
                // 3.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                holding.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(most.load(), LONG_SESSION_LIMIT);
    EXPECT_GT(granted.load(), 0);
    // Every ticket is out of scope once the threads are joined, so the running count must be back
    // at zero.
    EXPECT_EQ(runningLongSessions(), 0);
}

} // namespace
