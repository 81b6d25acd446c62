// Request body bytes to a file, through one buffer large enough for few system calls.
#include "server/commands/FileReceiver.h"

#include "platform/FileSystem.h"
#include "server/net/Connection.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Large enough that a fast client fills many socket reads' worth between two writes; kept per
// transfer on the heap, so the workers' stacks stay small.
constexpr int64_t RECEIVE_BUFFER_SIZE = 1 << 20;

// From this size on the bytes go from the socket to the file through a kernel pipe, which saves a
// copy of each byte; below it the pipe's own set-up costs more than the copy.
constexpr int64_t STRAIGHT_TO_FILE_SIZE = 256 * 1024;

} // namespace

ReceiveEnd receiveIntoFile(Connection& connection, platform::FileHandle file, int64_t count,
                           int64_t& stored) {
    stored = 0;
    if (count <= 0)
        return ReceiveEnd::Whole;
    if (count >= STRAIGHT_TO_FILE_SIZE) {
        switch (connection.receiveIntoFile(file, count, stored)) {
        case FileReceive::Whole:
            return ReceiveEnd::Whole;
        case FileReceive::PeerStopped:
            return ReceiveEnd::PeerStopped;
        case FileReceive::WriteFailed:
            return ReceiveEnd::WriteFailed;
        case FileReceive::Unsupported:
            break; // nothing was taken: the copy below does the work
        }
    }
    const int64_t bufferSize = std::min(count, RECEIVE_BUFFER_SIZE);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(bufferSize)]);
    if (!buffer)
        return ReceiveEnd::WriteFailed;
    while (stored < count) {
        int64_t wanted = std::min(count - stored, bufferSize);
        int64_t arrived = 0;
        int64_t received = connection.receiveExact(buffer.get(), wanted, arrived);
        if (arrived > 0 && !platform::writeFile(file, buffer.get(), static_cast<size_t>(arrived)))
            return ReceiveEnd::WriteFailed;
        stored += arrived;
        if (received != wanted)
            return ReceiveEnd::PeerStopped; // closed, failed, or silent for the time-out
    }
    return ReceiveEnd::Whole;
}
