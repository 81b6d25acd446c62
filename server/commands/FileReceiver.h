// Receiving a request's file bytes straight into an open file.
#pragma once

#include "platform/File.h"

#include <cstdint>

class Connection;

enum class ReceiveEnd {
    Whole,       // every byte arrived and was written
    PeerStopped, // the client closed, failed, or sent nothing for the time-out, before the end
    WriteFailed, // the file did not take a byte that arrived (disk full, ...)
};

// Receives count bytes of the request body and writes them to file at its position. stored tells
// how many bytes were written, whatever the end: on PeerStopped they are every byte that arrived.
// The memory used does not depend on count; large bodies go from the socket to the file without
// passing through the program's memory when the system allows it.
ReceiveEnd receiveIntoFile(Connection& connection, platform::FileHandle file, int64_t count, int64_t& stored);
