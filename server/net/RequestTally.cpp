// The per-request tally of a Connection.
#include "server/net/RequestTally.h"

#include <cstring>

void RequestTally::notePath(const char* text) {
    if (pathCount >= TALLY_PATH_COUNT || text == nullptr)
        return;
    size_t length = strnlen(text, TALLY_PATH_SIZE - 1);
    std::memcpy(paths[pathCount], text, length);
    paths[pathCount][length] = '\0';
    ++pathCount;
}

void RequestTally::begin(uint32_t tick) {
    command = 0;
    startTick = tick;
    bytesSent = 0;
    bytesReceived = 0;
    replyStatus = 0;
    wordSent = false;
    lastWord = 0;
    pathCount = 0;
}
