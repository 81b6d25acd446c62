// Failed password checks per client address and the pauses they earn.
#include "server/ui/GuessingBackOff.h"

#include <algorithm>

bool GuessingBackOff::mayCompare(uint32_t address, BackOffTime now) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = records.find(address);
    // pausedUntil starts at the clock's epoch, so an address that has not reached five failures
    // always passes.
    return found == records.end() || now >= found->second.pausedUntil;
}

void GuessingBackOff::recordFailure(uint32_t address, BackOffTime now) {
    std::lock_guard<std::mutex> guard(lock);
    // An address is evicted only when a new one arrives while the table is full; finding the one
    // heard from longest ago takes a linear scan.
    if (records.find(address) == records.end() && records.size() >= BACK_OFF_ADDRESS_CAPACITY) {
        auto oldest = std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return a.second.lastHeard < b.second.lastHeard;
        });
        records.erase(oldest);
    }
    Record& record = records[address];
    record.lastHeard = now;
    // Capping the count at 21 keeps the shift below at 16 or less.
    record.failures = std::min(record.failures + 1, FREE_PASSWORD_FAILURES + 16);
    if (record.failures < FREE_PASSWORD_FAILURES)
        return;
    // The fifth failure pauses for the first back-off; each one after it doubles the pause.
    int32_t doublings = record.failures - FREE_PASSWORD_FAILURES;
    // Failures 5, 6 and 7 pause for 2, 4 and 8 s; failure 12 gets 256 s, and failure 13, at 512 s,
    // is cut to 300 s.
    std::chrono::seconds pause = LONGEST_BACK_OFF;
    if (doublings < 16)
        pause = std::min(LONGEST_BACK_OFF, FIRST_BACK_OFF * (int64_t{1} << doublings));
    record.pausedUntil = now + pause;
}

void GuessingBackOff::recordSuccess(uint32_t address) {
    std::lock_guard<std::mutex> guard(lock);
    records.erase(address);
}
