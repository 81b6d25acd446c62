// What one request came to on the wire: the client, the bytes each way, the reply's status and
// result word, and the paths it named; kept by its Connection for the access log.
#pragma once

#include <cstdint>

// A path named by a request keeps at most this many bytes (with its NUL); longer ones are cut.
inline constexpr int32_t TALLY_PATH_SIZE = 1024;
// A move names two paths; no request names more.
inline constexpr int32_t TALLY_PATH_COUNT = 2;

// Filled by the worker that serves the request; read by the request handler's requestEnded on the
// same thread, after the connection has closed.
struct RequestTally {
    // The client's IPv4 address, its four bytes in network order.
    uint8_t clientAddress[4] = {};
    // The request's Command-ID (0 when it had none); the reply reuses the header list.
    int32_t command = 0;
    // platform::tickCount() when the request's first byte was awaited.
    uint32_t startTick = 0;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    // The status of the reply's header; 0 when no header was written.
    int32_t replyStatus = 0;
    // The last four-byte word of the reply (sendWord); meaningful when wordSent.
    bool wordSent = false;
    uint32_t lastWord = 0;
    char paths[TALLY_PATH_COUNT][TALLY_PATH_SIZE] = {};
    int32_t pathCount = 0;

    // Records one path the request names; the ones after TALLY_PATH_COUNT are not kept.
    void notePath(const char* text);
    // Starts the tally of a new request at tick; the client address stays.
    void begin(uint32_t tick);
};
