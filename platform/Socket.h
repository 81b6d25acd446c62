// Stream sockets and bounded waits, the shape the server's connection code expects.
#pragma once

#include "platform/File.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>

namespace platform {

using SocketHandle = int;
// Marks "no socket" where a handle is kept.
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

enum class WaitFor { Readable, Writable };

// Creates an IPv4 stream socket.
Result<SocketHandle> createStreamSocket();

// Binds to 0.0.0.0:port (port in host order).
Result<void> bindToAnyAddress(SocketHandle socket, uint16_t port);

// The longest queue of connections waiting for accept that the system allows.
inline constexpr int LARGEST_BACKLOG = -1;

// Listens with a queue of backlog connections waiting for accept; LARGEST_BACKLOG (or any number
// above the system's maximum) asks for the longest the system allows.
Result<void> listenOn(SocketHandle socket, int backlog);

// Blocks until a client connects (on a socket made non-blocking, fails with WouldBlock instead of
// waiting). Returns the client's socket, itself non-blocking, and writes its IPv4 address in
// network byte order; fails when the accept failed (for instance because the listening socket was
// shut down from another thread).
Result<SocketHandle> acceptClient(SocketHandle listening, uint8_t clientAddress[4]);

// Later accepts and transfers on this socket never wait (see acceptClient).
Result<void> makeNonBlocking(SocketHandle socket);

// The local port a bound socket uses (host order); 0 when unknown.
uint16_t localPort(SocketHandle socket);

enum class Readiness { Ready, TimedOut };

// Waits until the socket is ready. timeoutMilliseconds < 0 waits without limit.
Result<Readiness> waitSocket(SocketHandle socket, WaitFor what, int timeoutMilliseconds);

// The transfers below never block. When there is nothing to take or no room they fail with
// ErrorKind::WouldBlock, and the caller waits and tries again.

// One receive: the count (> 0), or 0 when the peer closed.
Result<size_t> receiveSome(SocketHandle socket, void* buffer, size_t size);

// Like receiveSome, but leaves the bytes in the socket.
Result<size_t> peekSome(SocketHandle socket, void* buffer, size_t size);

// One send that never raises SIGPIPE: the count. A blocking send would wait until the whole
// buffer is queued, past any time-out, when the peer stops reading.
Result<size_t> sendSome(SocketHandle socket, const void* data, size_t size);

// Sends up to size bytes from the file's current position straight to the socket, without
// copying them through the caller, and advances the position by the count sent. Never raises
// SIGPIPE: the count (> 0), or 0 at the end of the file. Fails with ErrorKind::Unsupported (and
// nothing sent) when the kernel cannot send this file straight to this socket; the caller then
// reads and sends the bytes itself.
Result<size_t> sendFileSome(SocketHandle socket, FileHandle file, size_t size);

// Number of bytes that can be received without waiting; 0 when unknown.
size_t pendingBytes(SocketHandle socket);

enum class ShutdownDirection { Sending, Both };

// Ends one or both directions; also wakes a thread blocked in accept, poll or recv on the socket.
void shutdownSocket(SocketHandle socket, ShutdownDirection direction);

void closeSocketHandle(SocketHandle socket);

} // namespace platform
