// The accepting thread: held connections, their heads' arrival, and the hand-over to workers.
#include "server/net/ConnectionGate.h"

#include "platform/Thread.h"
#include "platform/TickCount.h"
#include "server/net/Connection.h"

#include <chrono>
#include <cstring>
#include <string_view>

namespace {

// The listening socket's key among the held connections' keys (their socket numbers).
constexpr uint64_t LISTENING_KEY = UINT64_MAX - 1;
// Accepts in one go before the held connections' news is looked at again.
constexpr int ACCEPT_BATCH = 256;
constexpr size_t EVENT_BATCH = 64;
// At most this many unread bytes are dropped before a held connection is closed.
constexpr size_t DROP_BEFORE_CLOSE_LIMIT = 256 * 1024;

uint32_t addressValue(const uint8_t bytes[4]) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The head ends with its first empty line (CR LF or a bare LF).
bool headIsComplete(std::string_view bytes) {
    return bytes.find("\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

} // namespace

ConnectionGate::ConnectionGate(platform::SocketHandle listeningSocket)
    : listening(listeningSocket), peekBuffer(static_cast<size_t>(REQUEST_HEAD_LIMIT) + 1) {}

ConnectionGate::~ConnectionGate() {
    close();
}

bool ConnectionGate::start() {
    platform::Result<platform::EventSetHandle> created = platform::createEventSet();
    if (!created)
        return false;
    events = created.value();
    if (!platform::makeNonBlocking(listening) ||
        !platform::watchSocket(events, listening, LISTENING_KEY, platform::ReadReport::WhileReadable))
        return false;
    std::lock_guard guard(lock);
    threadRunning = true;
    if (platform::startThread([this] { run(); }) == 0) {
        threadRunning = false;
        return false;
    }
    return true;
}

bool ConnectionGate::takeClient(ArrivedClient& client) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return closing || !arrived.empty(); });
    if (closing)
        return false;
    client = arrived.front();
    arrived.pop_front();
    // The gate may be waiting for room to accept again.
    changed.notify_all();
    return true;
}

void ConnectionGate::close() {
    std::unique_lock guard(lock);
    if (closing && !threadRunning)
        return;
    closing = true;
    changed.notify_all();
    if (events != platform::INVALID_EVENT_SET)
        platform::wakeEventSet(events);
    if (threadRunning) {
        changed.wait(guard, [&] { return !threadRunning; });
        return;
    }
    // The thread never ran: what it would have closed is closed here.
    guard.unlock();
    closeEverything();
}

int32_t ConnectionGate::waitingCount() {
    std::lock_guard guard(lock);
    return waitingTotal;
}

int32_t ConnectionGate::arrivedCount() {
    std::lock_guard guard(lock);
    return static_cast<int32_t>(arrived.size());
}

void ConnectionGate::run() {
    platform::SocketEvent news[EVENT_BATCH];
    for (;;) {
        {
            std::unique_lock guard(lock);
            if (closing)
                break;
            // Workers are behind: new clients wait in the system's queue until there is room.
            if (arrived.size() >= static_cast<size_t>(ARRIVED_CONNECTION_LIMIT)) {
                changed.wait_for(guard, std::chrono::milliseconds(100), [&] {
                    return closing || arrived.size() < static_cast<size_t>(ARRIVED_CONNECTION_LIMIT);
                });
                guard.unlock();
                closeExpired();
                continue;
            }
        }
        platform::Result<size_t> count = platform::waitForEvents(events, news, EVENT_BATCH, nextTimeout());
        if (!count) {
            platform::sleepMilliseconds(10);
            continue;
        }
        for (size_t i = 0; i < count.value(); ++i) {
            if (news[i].key == LISTENING_KEY)
                acceptAll();
            else
                examine(static_cast<platform::SocketHandle>(news[i].key), news[i].peerGone);
        }
        closeExpired();
    }
    closeEverything();
}

void ConnectionGate::acceptAll() {
    for (int accepted = 0; accepted < ACCEPT_BATCH; ++accepted) {
        {
            std::lock_guard guard(lock);
            if (arrived.size() >= static_cast<size_t>(ARRIVED_CONNECTION_LIMIT))
                return;
        }
        uint8_t address[4] = {};
        platform::Result<platform::SocketHandle> client = platform::acceptClient(listening, address);
        if (!client)
            return;
        admitWaiting(client.value(), addressValue(address));
    }
}

void ConnectionGate::admitWaiting(platform::SocketHandle socket, uint32_t address) {
    int32_t& ofAddress = waitingPerAddress[address];
    if (ofAddress >= WAITING_PER_ADDRESS_LIMIT) {
        for (auto entry = waiting.begin(); entry != waiting.end(); ++entry) {
            if (entry->address == address) {
                closeWaiting(entry);
                break;
            }
        }
    }
    if (waiting.size() >= static_cast<size_t>(WAITING_CONNECTION_LIMIT))
        closeWaiting(waiting.begin());
    if (!platform::watchSocket(events, socket, static_cast<uint64_t>(socket),
                               platform::ReadReport::OnEachArrival)) {
        platform::closeSocketHandle(socket);
        return;
    }
    waiting.push_back(Waiting{socket, address, platform::tickCount()});
    waitingBySocket[socket] = std::prev(waiting.end());
    ++waitingPerAddress[address];
    std::lock_guard guard(lock);
    ++waitingTotal;
}

void ConnectionGate::examine(platform::SocketHandle socket, bool peerGone) {
    auto found = waitingBySocket.find(socket);
    if (found == waitingBySocket.end())
        return;
    platform::Result<size_t> peeked = platform::peekSome(socket, peekBuffer.data(), peekBuffer.size());
    if (peeked.wouldBlock()) {
        if (peerGone)
            closeWaiting(found->second);
        return;
    }
    if (!peeked || peeked.value() == 0) {
        closeWaiting(found->second);
        return;
    }
    if (headIsComplete(std::string_view(peekBuffer.data(), peeked.value()))) {
        WaitingList::iterator entry = found->second;
        platform::unwatchSocket(events, socket);
        ArrivedClient client;
        client.socket = socket;
        std::memcpy(client.address, &entry->address, 4);
        if (--waitingPerAddress[entry->address] == 0)
            waitingPerAddress.erase(entry->address);
        waitingBySocket.erase(found);
        waiting.erase(entry);
        std::lock_guard guard(lock);
        --waitingTotal;
        arrived.push_back(client);
        changed.notify_all();
        return;
    }
    // Too large to be a head, or the client stopped sending before its end: nothing will follow.
    if (peeked.value() > static_cast<size_t>(REQUEST_HEAD_LIMIT) || peerGone)
        closeWaiting(found->second);
}

void ConnectionGate::closeWaiting(WaitingList::iterator entry) {
    platform::unwatchSocket(events, entry->socket);
    // Bytes left unread would make the close a reset, which the client may see before the end of
    // the connection: what has arrived is taken and dropped first.
    for (size_t dropped = 0; dropped < DROP_BEFORE_CLOSE_LIMIT;) {
        platform::Result<size_t> received =
            platform::receiveSome(entry->socket, peekBuffer.data(), peekBuffer.size());
        if (!received || received.value() == 0)
            break;
        dropped += received.value();
    }
    platform::shutdownSocket(entry->socket, platform::ShutdownDirection::Sending);
    platform::closeSocketHandle(entry->socket);
    if (--waitingPerAddress[entry->address] == 0)
        waitingPerAddress.erase(entry->address);
    waitingBySocket.erase(entry->socket);
    waiting.erase(entry);
    std::lock_guard guard(lock);
    --waitingTotal;
}

void ConnectionGate::closeExpired() {
    const uint32_t now = platform::tickCount();
    while (!waiting.empty() && now - waiting.front().acceptedTick >= HEAD_ARRIVAL_LIMIT_MILLISECONDS)
        closeWaiting(waiting.begin());
}

int ConnectionGate::nextTimeout() {
    if (waiting.empty())
        return -1;
    const uint32_t held = platform::tickCount() - waiting.front().acceptedTick;
    return held >= HEAD_ARRIVAL_LIMIT_MILLISECONDS
               ? 0
               : static_cast<int>(HEAD_ARRIVAL_LIMIT_MILLISECONDS - held) + 1;
}

void ConnectionGate::closeEverything() {
    while (!waiting.empty())
        closeWaiting(waiting.begin());
    std::unique_lock guard(lock);
    for (const ArrivedClient& client : arrived)
        platform::closeSocketHandle(client.socket);
    arrived.clear();
    if (listening != platform::INVALID_SOCKET_HANDLE) {
        platform::shutdownSocket(listening, platform::ShutdownDirection::Both);
        platform::closeSocketHandle(listening);
        listening = platform::INVALID_SOCKET_HANDLE;
    }
    if (events != platform::INVALID_EVENT_SET) {
        platform::closeEventSet(events);
        events = platform::INVALID_EVENT_SET;
    }
    threadRunning = false;
    changed.notify_all();
}
