// epoll implementation of the platform's event set; an eventfd in the set wakes it.
#include "platform/EventSet.h"

#include "platform/linux/SystemError.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

// The key that marks the wake descriptor's events; callers' keys are socket-derived and never this.
constexpr uint64_t WAKE_KEY = UINT64_MAX;

// Each set's wake descriptor. A set is created and closed rarely (at server start and stop).
std::mutex wakeLock;
// Maps each epoll descriptor to its eventfd; read and changed only under wakeLock.
std::unordered_map<int, int> wakeDescriptors;

// -1 when the set was never created here or has been closed.
int wakeDescriptorOf(EventSetHandle set) {
    std::lock_guard guard(wakeLock);
    auto found = wakeDescriptors.find(set);
    return found == wakeDescriptors.end() ? -1 : found->second;
}

} // namespace

// Each step's failure closes what the earlier steps opened, so a failed creation leaves no
// descriptor open.
Result<EventSetHandle> createEventSet() {
    int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        return lastError("epoll_create1");
    // Non-blocking, so draining the counter ends with EAGAIN instead of blocking the waiting
    // thread.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        Error error = lastError("eventfd");
        ::close(set);
        return error;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WAKE_KEY;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, wake, &event) != 0) {
        Error error = lastError("epoll_ctl");
        ::close(wake);
        ::close(set);
        return error;
    }
    std::lock_guard guard(wakeLock);
    wakeDescriptors[set] = wake;
    return set;
}

// With OnEachArrival the socket is edge-triggered and reported once per new arrival, not while
// data stays unread; otherwise it is reported whenever readable. EPOLLRDHUP adds reports of the
// peer closing its side.
Result<void> watchSocket(EventSetHandle set, SocketHandle socket, uint64_t key, ReadReport report) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    if (report == ReadReport::OnEachArrival)
        event.events |= EPOLLET;
    event.data.u64 = key;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, socket, &event) != 0)
        return lastError("epoll_ctl");
    return {};
}

// Failures are ignored, so removing a socket that is not watched does nothing.
void unwatchSocket(EventSetHandle set, SocketHandle socket) {
    ::epoll_ctl(set, EPOLL_CTL_DEL, socket, nullptr);
}

Result<size_t> waitForEvents(EventSetHandle set, SocketEvent* events, size_t capacity,
                             int timeoutMilliseconds) {
    constexpr size_t BATCH = 64;
    epoll_event ready[BATCH];
    // At most 64 events per call, fewer when capacity is smaller; an interrupted wait restarts
    // with the full timeout.
    int limit = static_cast<int>(capacity < BATCH ? capacity : BATCH);
    int count;
    do {
        count = ::epoll_wait(set, ready, limit, timeoutMilliseconds);
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        return lastError("epoll_wait");
    size_t stored = 0;
    for (int i = 0; i < count; ++i) {
        // The wake event is consumed and never stored, so a wake alone returns 0 before the
        // timeout.
        if (ready[i].data.u64 == WAKE_KEY) {
            uint64_t value = 0;
            // One read returns the counter and resets it to zero; the next fails with EAGAIN and
            // ends the loop.
            while (::read(wakeDescriptorOf(set), &value, sizeof value) > 0) {
            }
            continue;
        }
        events[stored].key = ready[i].data.u64;
        // Hang-up, error or the peer's shutdown all count as the peer gone.
        events[stored].peerGone = (ready[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
        ++stored;
    }
    return stored;
}

// Adds 1 to the counter; several wakes before a wait add up and are reported as one event. Nothing
// happens for an unknown set.
void wakeEventSet(EventSetHandle set) {
    int wake = wakeDescriptorOf(set);
    if (wake < 0)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake, &one, sizeof one);
}

void closeEventSet(EventSetHandle set) {
    int wake;
    {
        std::lock_guard guard(wakeLock);
        // The entry is removed under the lock before either descriptor is closed.
        auto found = wakeDescriptors.find(set);
        wake = found == wakeDescriptors.end() ? -1 : found->second;
        if (found != wakeDescriptors.end())
            wakeDescriptors.erase(found);
    }
    if (wake >= 0)
        ::close(wake);
    ::close(set);
}

// Raises the soft descriptor limit to the hard limit; true when they were already equal or the
// raise succeeded.
bool allowManyOpenDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace platform
