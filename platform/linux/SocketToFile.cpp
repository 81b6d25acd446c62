// splice from the socket into a pipe and from the pipe into the file.
#include "platform/SocketToFile.h"

#include "platform/linux/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace platform {

struct ReceivePipe {
    int readEnd = -1;
    int writeEnd = -1;
    size_t capacity = 0;
};

namespace {

// Large enough that one move takes what a fast sender queued; the kernel may grant less.
constexpr int WANTED_PIPE_SIZE = 1 << 20;

// The bytes left in the pipe, written with plain reads and writes (for a file that takes no splice
// from a pipe). False when they could not all be written.
bool copyOutOfPipe(ReceivePipe* pipe, int file, size_t left) {
    char buffer[16384];
    while (left > 0) {
        ssize_t count = ::read(pipe->readEnd, buffer, left < sizeof buffer ? left : sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        for (ssize_t done = 0; done < count;) {
            ssize_t written = ::write(file, buffer + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += written;
        }
        left -= static_cast<size_t>(count);
    }
    return true;
}

} // namespace

Result<ReceivePipe*> openReceivePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return lastError("pipe2", ErrorKind::Unsupported);
    auto* pipe = new (std::nothrow) ReceivePipe{ends[0], ends[1], 0};
    if (pipe == nullptr) {
        ::close(ends[0]);
        ::close(ends[1]);
        return errorOf("new", ENOMEM);
    }
    int granted = ::fcntl(pipe->writeEnd, F_SETPIPE_SZ, WANTED_PIPE_SIZE);
    if (granted < 0)
        granted = ::fcntl(pipe->writeEnd, F_GETPIPE_SZ);
    pipe->capacity = granted > 0 ? static_cast<size_t>(granted) : 65536;
    return pipe;
}

void closeReceivePipe(ReceivePipe* pipe) {
    if (pipe == nullptr)
        return;
    ::close(pipe->readEnd);
    ::close(pipe->writeEnd);
    delete pipe;
}

Result<size_t> receiveIntoPipe(SocketHandle socket, ReceivePipe* pipe, size_t size) {
    if (pipe == nullptr)
        return errorOf("splice", EINVAL);
    size_t wanted = size < pipe->capacity ? size : pipe->capacity;
    for (;;) {
        ssize_t taken =
            ::splice(socket, nullptr, pipe->writeEnd, nullptr, wanted, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (taken >= 0)
            return static_cast<size_t>(taken);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return lastError("splice", ErrorKind::WouldBlock);
        if (errno == EINVAL || errno == ENOSYS)
            return lastError("splice", ErrorKind::Unsupported);
        return lastError("splice");
    }
}

Result<void> writePipeToFile(ReceivePipe* pipe, FileHandle file, size_t count) {
    if (pipe == nullptr)
        return errorOf("splice", EINVAL);
    size_t left = count;
    while (left > 0) {
        ssize_t moved = ::splice(pipe->readEnd, nullptr, file, nullptr, left, SPLICE_F_MOVE);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file that takes no splice: the bytes are copied out of the pipe instead.
            if (!copyOutOfPipe(pipe, file, left))
                return lastError("write");
            return {};
        }
        if (moved < 0)
            return lastError("splice");
        if (moved == 0)
            return errorOf("splice", ENOSPC);
        left -= static_cast<size_t>(moved);
    }
    return {};
}

} // namespace platform
