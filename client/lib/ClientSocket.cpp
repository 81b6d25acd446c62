// The client's TCP connection: non-blocking socket, poll for every wait.
#include "client/lib/ClientSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kelvane::client {

ClientSocket::~ClientSocket() {
    closeDescriptor();
}

// The source's descriptor becomes -1, so its destructor does not close the connection now owned
// here.
ClientSocket::ClientSocket(ClientSocket&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), timeout(other.timeout),
      problem(std::move(other.problem)) {}

ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
    if (this != &other) {
        // The current connection is closed first so its descriptor is not leaked when it is
        // replaced.
        closeDescriptor();
        descriptor = std::exchange(other.descriptor, -1);
        timeout = other.timeout;
        problem = std::move(other.problem);
    }
    return *this;
}

void ClientSocket::closeDescriptor() {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

int ClientSocket::waitFor(short events) {
    pollfd entry{descriptor, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, timeout);
        // After a signal the poll starts again with the full time-out, so a wait can last longer
        // than timeout when signals keep arriving.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            problem = std::string("poll: ") + std::strerror(errno);
            return -1;
        }
        // revents can hold POLLERR or POLLHUP besides the requested events; callers treat any
        // nonzero value as ready and learn the error from the next call.
        return ready == 0 ? 0 : entry.revents;
    }
}

// Any earlier connection is closed first. Addresses are tried in the order getaddrinfo returns
// them, and problem ends up describing the last one that failed.
bool ClientSocket::connectTo(const std::string& host, uint16_t port, int timeoutMilliseconds) {
    closeDescriptor();
    timeout = timeoutMilliseconds;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(port);
    int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0) {
        problem = "cannot resolve " + host + ": " + ::gai_strerror(resolved);
        return false;
    }
    // Kept only when the address list yields no attempt at all.
    problem = "no address for " + host;
    for (addrinfo* address = addresses; address; address = address->ai_next) {
        descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address->ai_protocol);
        if (descriptor < 0) {
            problem = std::string("socket: ") + std::strerror(errno);
            continue;
        }
        int connected = ::connect(descriptor, address->ai_addr, address->ai_addrlen);
        // A non-blocking connect usually returns EINPROGRESS; the socket becomes writable when the
        // attempt ends, and SO_ERROR then gives its result, copied into errno so the message below
        // names it.
        if (connected != 0 && errno == EINPROGRESS) {
            int events = waitFor(POLLOUT);
            int error = 0;
            socklen_t length = sizeof error;
            if (events > 0 && ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
                connected = error == 0 ? 0 : -1;
                errno = error;
            } else if (events == 0) {
                // A poll time-out leaves connected at -1 and makes the message say timed out.
                errno = ETIMEDOUT;
            }
        }
        if (connected == 0) {
            int on = 1;
            // Request heads are small and followed by a wait for the reply; send them at once.
            ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::freeaddrinfo(addresses);
            // A successful connection leaves no stale message from earlier addresses.
            problem.clear();
            return true;
        }
        problem = "cannot connect to " + host + " port " + service + ": " + std::strerror(errno);
        // The failed socket is closed before the next address gets a new one.
        closeDescriptor();
    }
    ::freeaddrinfo(addresses);
    return false;
}

// Each round waits for writability, and also readability when watching, then sends what the kernel
// takes; partial sends remove only the sent prefix. The time-out applies to each wait, not to the
// whole send.
ClientSocket::Status ClientSocket::sendAll(std::string_view bytes, ReplyWatch watch) {
    const bool watchForReply = watch == ReplyWatch::StopWhenReplyArrives;
    while (!bytes.empty()) {
        int events = waitFor(static_cast<short>(POLLOUT | (watchForReply ? POLLIN : 0)));
        if (events < 0)
            return Status::Failed;
        if (events == 0) {
            problem = "the server accepted no data for " + std::to_string(timeout) + " ms";
            return Status::TimedOut;
        }
        // Readability is checked before sending, so once the server begins its reply no further
        // request bytes go out.
        if (watchForReply && (events & POLLIN))
            return Status::ReplyArrived;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as an
        // error instead.
        ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            problem = std::string("send: ") + std::strerror(errno);
            return Status::Failed;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return Status::Done;
}

// recv is tried before any wait because the socket is non-blocking; poll is used only after
// EAGAIN, and the loop then tries recv again.
ClientSocket::Status ClientSocket::receiveSome(char* buffer, size_t capacity, size_t& received) {
    received = 0;
    for (;;) {
        ssize_t count = ::recv(descriptor, buffer, capacity, 0);
        if (count > 0) {
            received = static_cast<size_t>(count);
            return Status::Done;
        }
        if (count == 0)
            return Status::Closed;
        // A signal during recv just retries without waiting.
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            problem = std::string("receive: ") + std::strerror(errno);
            return Status::Failed;
        }
        int events = waitFor(POLLIN);
        if (events < 0)
            return Status::Failed;
        if (events == 0) {
            problem = "the server sent nothing for " + std::to_string(timeout) + " ms";
            return Status::TimedOut;
        }
    }
}

// A half-close: the server sees the end of the request while the reply can still be read.
void ClientSocket::shutdownSending() {
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_WR);
}

} // namespace kelvane::client
