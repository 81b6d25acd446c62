// A set of sockets watched together by one thread, which sleeps until any of them has news.
#pragma once

#include "platform/Result.h"
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>

namespace platform {

using EventSetHandle = int;
inline constexpr EventSetHandle INVALID_EVENT_SET = -1;

// How a watched socket reports that bytes are there to read.
enum class ReadReport {
    // As long as unread bytes are there (a listening socket: while connections wait for accept).
    WhileReadable,
    // Once for each arrival of new bytes, even when earlier ones are still unread: for sockets
    // whose bytes are looked at (peeked) rather than taken.
    OnEachArrival,
};

struct SocketEvent {
    uint64_t key = 0;
    // The peer ended its side of the connection, or the connection failed.
    bool peerGone = false;
};

// The set, with its own way to be woken from another thread (wakeEventSet).
Result<EventSetHandle> createEventSet();

// Watches socket for readable bytes; key comes back in its events. A socket closed while watched
// leaves the set by itself.
Result<void> watchSocket(EventSetHandle set, SocketHandle socket, uint64_t key, ReadReport report);
void unwatchSocket(EventSetHandle set, SocketHandle socket);

// Waits up to timeoutMilliseconds (< 0 without limit) for events, stores at most capacity of
// them and returns their count: 0 after the time-out or a wake. Safe to call from one thread.
Result<size_t> waitForEvents(EventSetHandle set, SocketEvent* events, size_t capacity,
                             int timeoutMilliseconds);

// From any thread: the current or next waitForEvents returns at once.
void wakeEventSet(EventSetHandle set);

void closeEventSet(EventSetHandle set);

// Allows this process as many open descriptors as the system lets it have (the hard limit), so
// that a thousand waiting clients fit. False when the limit could not be raised.
bool allowManyOpenDescriptors();

} // namespace platform
