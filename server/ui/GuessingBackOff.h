// The pause that failed password checks earn their client address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

using BackOffTime = std::chrono::steady_clock::time_point;

// Failed checks an address may make before its checks start to pause.
inline constexpr int32_t FREE_PASSWORD_FAILURES = 5;
// The first pause; each further failure doubles it, up to the longest.
inline constexpr std::chrono::seconds FIRST_BACK_OFF{2};
inline constexpr std::chrono::seconds LONGEST_BACK_OFF{300};
// Addresses remembered at most; beyond it the one heard from longest ago is forgotten.
inline constexpr size_t BACK_OFF_ADDRESS_CAPACITY = 4096;

// Counts failed checks per client address: after the fifth, the address's checks fail at once,
// without a comparison, for 2 s; a failure after the pause doubles it (4, 8 ... 300 s). A match
// forgets the address. Any worker thread may call it; a lock guards the table.
class GuessingBackOff {
  public:
    // False while address is within a pause.
    bool mayCompare(uint32_t address, BackOffTime now);
    void recordFailure(uint32_t address, BackOffTime now);
    void recordSuccess(uint32_t address);

  private:
    struct Record {
        int32_t failures = 0;
        BackOffTime pausedUntil{};
        BackOffTime lastHeard{};
    };
    std::mutex lock;
    std::unordered_map<uint32_t, Record> records;
};
