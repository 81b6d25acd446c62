// The session and back-off tables under workers that use them at once.
#include "server/ui/GuessingBackOff.h"
#include "server/ui/SessionStore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(AccessTablesConcurrency, WorkersOpenAndUseSessionsAtOnce) {
    SessionStore store;
    GuessingBackOff backOff;
    std::atomic<int> lost{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 5; ++worker) {
        workers.emplace_back([&, worker] {
            SessionTime now{};
            for (int i = 0; i < 50; ++i) {
                std::string token = store.open(now);
                // Fewer sessions are opened than the table holds, so none is ended early.
                if (token.empty() || !store.use(token, now))
                    ++lost;
                auto address = static_cast<uint32_t>(worker * 1000 + i % 7);
                if (backOff.mayCompare(address, now))
                    backOff.recordFailure(address, now);
                if (i % 11 == 0)
                    backOff.recordSuccess(address);
            }
        });
    }
    for (std::thread& thread : workers)
        thread.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(store.count(), 250u);
}

} // namespace
