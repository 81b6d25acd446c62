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

} // namespace

ReceiveEnd receiveIntoFile(Connection& connection, platform::FileHandle file, int64_t count,
                           int64_t& stored) {
    stored = 0;
    if (count <= 0)
        return ReceiveEnd::Whole;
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
