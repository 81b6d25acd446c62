// Received bytes moved from a socket straight into a file through a kernel pipe, never through the
// program's memory.
#pragma once

#include "platform/File.h"
#include "platform/Result.h"
#include "platform/Socket.h"

#include <cstddef>

namespace platform {

// A pipe that carries the bytes on their way; one per transfer, used by one thread.
struct ReceivePipe;

// Fails with ErrorKind::Unsupported when no pipe can be made; the caller then copies the bytes.
Result<ReceivePipe*> openReceivePipe();
// Null is harmless.
void closeReceivePipe(ReceivePipe* pipe);

// Takes up to size bytes that have arrived on the socket into the pipe, which must be empty,
// without waiting: the count (> 0), or 0 when the peer closed. Fails with ErrorKind::WouldBlock when
// nothing has arrived, with ErrorKind::Unsupported (and nothing taken) when the kernel cannot move
// bytes from this socket, and otherwise with the receive's failure.
Result<size_t> receiveIntoPipe(SocketHandle socket, ReceivePipe* pipe, size_t size);

// Writes the count bytes that wait in the pipe into the file at its position, emptying the pipe;
// fails when the file did not take them all (disk full, ...).
Result<void> writePipeToFile(ReceivePipe* pipe, FileHandle file, size_t count);

} // namespace platform
