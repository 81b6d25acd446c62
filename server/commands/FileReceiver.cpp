// Request body bytes to a file: straight through a kernel pipe, or copied through one buffer.
#include "server/commands/FileReceiver.h"

#include "platform/FileSystem.h"
#include "server/net/Connection.h"

#include <algorithm>

namespace {

// The copy's buffer, on the worker's stack: large bodies seldom come this way (see below), and a
// large heap buffer per worker would stay in the process's memory after the upload.
constexpr int64_t RECEIVE_BUFFER_SIZE = 64 * 1024;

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
    char buffer[RECEIVE_BUFFER_SIZE];
    while (stored < count) {
        int64_t wanted = std::min(count - stored, RECEIVE_BUFFER_SIZE);
        int64_t arrived = 0;
        int64_t received = connection.receiveExact(buffer, wanted, arrived);
        if (arrived > 0 && !platform::writeFile(file, buffer, static_cast<size_t>(arrived)))
            return ReceiveEnd::WriteFailed;
        stored += arrived;
        if (received != wanted)
            return ReceiveEnd::PeerStopped; // closed, failed, or silent for the time-out
    }
    return ReceiveEnd::Whole;
}
