// One request on one accepted connection: request line, header block, dispatch, close.
#include "platform/TickCount.h"
#include "server/net/Connection.h"
#include "server/net/RequestHandler.h"
#include "server/net/WorkerSlots.h"

#include <cstring>

namespace {

bool isWhiteSpace(char character) {
    return character == ' ' || character == '\t';
}

// Copies the first word of the request line into method; longer methods than fit are left empty,
// so that no cut name is taken for another.
void takeMethod(const char* line, char* method, size_t size) {
    const char* position = line;
    while (isWhiteSpace(*position))
        ++position;
    size_t length = 0;
    while (position[length] != '\0' && !isWhiteSpace(position[length]))
        ++length;
    if (length > size - 1)
        length = 0;
    std::memcpy(method, position, length);
    method[length] = '\0';
}

// Copies the second white-space-separated word of the request line into url. A line with fewer
// than two words leaves an empty URL, never the URL of an earlier client.
void takeUrl(const char* line, char* url, size_t size) {
    const char* position = line;
    while (isWhiteSpace(*position))
        ++position;
    while (*position != '\0' && !isWhiteSpace(*position))
        ++position;
    while (isWhiteSpace(*position))
        ++position;
    size_t length = 0;
    while (position[length] != '\0' && !isWhiteSpace(position[length]))
        ++length;
    if (length > size - 1)
        length = size - 1;
    std::memcpy(url, position, length);
    url[length] = '\0';
}

} // namespace

void Connection::showCommand(int32_t command) {
    if (slotIndex < 0 || slotIndex >= WORKER_COUNT)
        return;
    WorkerSlot& slot = workerSlots[slotIndex];
    {
        std::lock_guard guard(slotWriteLock(slotIndex));
        if (isRetired())
            return;
        slot.command.store(command, std::memory_order_relaxed);
    }
    postSlotNotify(SLOT_CHANGED, slot);
}

int32_t Connection::serve(platform::SocketHandle client) {
    {
        std::lock_guard guard(socketLock);
        socket.store(client);
        // A restart that came between accept and here found no socket to end; end it now.
        if (isRetired())
            platform::shutdownSocket(client, platform::ShutdownDirection::Both);
    }
    resetRequestState();
    tally.begin(platform::tickCount());
    if (!readRequestHead()) {
        // Nothing is dispatched, and the header entries' memory goes back at once.
        headers.clear();
        closeSocket();
        return 0;
    }
    bodyStart = bytesReceived;
    declaredBodyLength = requestContentLength();
    // A reply's small pieces leave together; a session that pauses between pieces turns this off.
    gatherReplies(ReplyGathering::On);
    // The request's Command-ID shows in the worker's row before the request is handled.
    tally.command = requestCommandId();
    showCommand(tally.command);
    if (requestHandler != nullptr)
        requestHandler->handleRequest(*this);
    // The bytes of the request that were used; what a closing connection discards is not counted.
    tally.bytesReceived = bytesReceived;
    closeSocket();
    if (requestHandler != nullptr)
        requestHandler->requestEnded(*this);
    headers.clear();
    return 1;
}

bool Connection::readRequestHead() {
    readingHead = true;
    headStartTick = platform::tickCount();
    char line[REQUEST_LINE_SIZE];
    int32_t lineLength = readLine(line, sizeof line);
    if (lineLength < 0)
        return false;
    takeMethod(line, method, sizeof method);
    takeUrl(line, url, sizeof url);
    // A line that did not fit may hold a URL that was cut: routes that name files refuse it.
    requestLineCut = lineLength == static_cast<int32_t>(sizeof line);
    headers.clear();
    contentType[0] = '\0';
    bool complete = headers.readHeaders(MAX_HEADER_LINES) >= 0;
    readingHead = false;
    return complete;
}
