// The one thread that accepts clients and holds each until its request head has arrived, so that
// idle and slow clients never hold a worker.
#pragma once

#include "platform/EventSet.h"
#include "platform/Socket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

// A connection whose request head has not arrived whole in this time is closed.
inline constexpr uint32_t HEAD_ARRIVAL_LIMIT_MILLISECONDS = 30 * 1000;
// Connections held while their heads arrive; beyond either count the oldest held one (of the
// same client address, for the second) is closed to make room.
inline constexpr int32_t WAITING_CONNECTION_LIMIT = 1024;
inline constexpr int32_t WAITING_PER_ADDRESS_LIMIT = 64;
// Connections whose heads have arrived and that wait for a worker. While this many wait, new
// clients stay in the system's queue.
inline constexpr int32_t ARRIVED_CONNECTION_LIMIT = 1024;

// A client whose request head is complete in its socket (looked at, never taken from it).
struct ArrivedClient {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE;
    uint8_t address[4] = {};
};

class ConnectionGate {
  public:
    // Takes over listening (closed by close()); nothing runs until start.
    explicit ConnectionGate(platform::SocketHandle listening);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Starts the gate's thread: false when it could not (then close() still cleans up).
    bool start();

    // Waits until a client is handed over (true), or the gate is closed (false).
    bool takeClient(ArrivedClient& client);

    // Stops accepting and wakes every taker; once the gate's thread has closed the held clients
    // and the listening socket, returns. Harmless twice.
    void close();

    // Held connections, for tests and the status: waiting for their heads / waiting for a worker.
    int32_t waitingCount();
    int32_t arrivedCount();

  private:
    struct Waiting {
        platform::SocketHandle socket;
        uint32_t address;
        uint32_t acceptedTick;
    };
    using WaitingList = std::list<Waiting>;

    void run();
    void acceptAll();
    void admitWaiting(platform::SocketHandle socket, uint32_t address);
    // Looks at the bytes of a held connection: hands it over once its head is whole, closes it
    // when the head is too large or the client has gone.
    void examine(platform::SocketHandle socket, bool peerGone);
    void closeWaiting(WaitingList::iterator entry);
    void closeExpired();
    int nextTimeout();
    void closeEverything();

    platform::SocketHandle listening;
    platform::EventSetHandle events = platform::INVALID_EVENT_SET;

    // Owned by the gate's thread alone.
    // The bytes looked at in a held connection; one more than a head may hold shows it is too large.
    std::vector<char> peekBuffer;
    WaitingList waiting;
    std::unordered_map<platform::SocketHandle, WaitingList::iterator> waitingBySocket;
    std::unordered_map<uint32_t, int32_t> waitingPerAddress;

    // Shared with the takers.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<ArrivedClient> arrived;
    int32_t waitingTotal = 0;
    bool closing = false;
    bool threadRunning = false;
};
