// Header parsing, look-up, reading and writing.
#include "server/http/HeaderList.h"

#include "platform/AsciiText.h"
#include "server/net/Connection.h"

#include <cstring>
#include <new>

namespace {

// Copies text into a buffer of size bytes, cut to fit, always terminated.
template <size_t size>
void copyCut(char (&buffer)[size], const char* text) {
    size_t length = strnlen(text, size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

} // namespace

HeaderList::~HeaderList() {
    clear();
}

void HeaderList::parseHeaderLine(const char* line, HeaderEntry& entry) {
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) {
        copyCut(entry.name, line);
        entry.value[0] = '\0';
        return;
    }
    size_t nameLength = static_cast<size_t>(colon - line);
    if (nameLength > sizeof entry.name - 1)
        nameLength = sizeof entry.name - 1;
    std::memcpy(entry.name, line, nameLength);
    entry.name[nameLength] = '\0';
    // Exactly one space after the colon separates; a second one belongs to the value.
    const char* value = colon + 1;
    if (*value == ' ')
        ++value;
    copyCut(entry.value, value);
}

int32_t HeaderList::addLine(const char* line) {
    auto* entry = new (std::nothrow) HeaderEntry;
    if (entry == nullptr)
        return 0;
    parseHeaderLine(line, *entry);
    if (count == capacity) {
        auto* larger = new (std::nothrow) HeaderEntry*[static_cast<size_t>(capacity + HEADER_GROWTH)];
        if (larger == nullptr) {
            delete entry;
            return 0;
        }
        for (int32_t i = 0; i < count; ++i)
            larger[i] = items[i];
        delete[] items;
        items = larger;
        capacity += HEADER_GROWTH;
    }
    items[count++] = entry;
    return 1;
}

const char* HeaderList::findValue(const char* name) const {
    for (int32_t i = 0; i < count; ++i)
        if (platform::equalsIgnoringAsciiCase(items[i]->name, name))
            return items[i]->value;
    return nullptr;
}

int32_t HeaderList::readHeaders(int32_t maxLines) {
    char line[HEADER_LINE_SIZE];
    for (int32_t lines = 0;; ++lines) {
        int32_t result = connection->readLine(line, sizeof line);
        if (result < 0)
            return -1;
        if (result == 0)
            return 0;
        if (lines == maxLines)
            return -1;
        addLine(line);
    }
}

int32_t HeaderList::writeHeaders() {
    // Each piece goes through the connection, which gathers a reply's small pieces into one send;
    // only a send that timed out counts as a failure.
    auto append = [&](const char* text, size_t length) -> bool {
        return connection->sendAll(text, static_cast<int64_t>(length)) >= 0;
    };
    int32_t sentEntries = 0;
    bool failed = false;
    for (; sentEntries < count && !failed; ++sentEntries) {
        HeaderEntry* entry = items[sentEntries];
        failed = !append(entry->name, std::strlen(entry->name)) || !append(": ", 2) ||
                 !append(entry->value, std::strlen(entry->value)) || !append("\r\n", 2);
    }
    if (!failed)
        failed = !append("\r\n", 2);
    if (failed) {
        // Entries that were handed to the socket are released; the rest stay until the next clear.
        int32_t released = sentEntries > 0 ? sentEntries - 1 : 0;
        for (int32_t i = 0; i < released; ++i)
            delete items[i];
        for (int32_t i = released; i < count; ++i)
            items[i - released] = items[i];
        count -= released;
        return -1;
    }
    for (int32_t i = 0; i < count; ++i)
        delete items[i];
    delete[] items;
    items = nullptr;
    capacity = 0;
    count = 0;
    return 1;
}

void HeaderList::clear() {
    for (int32_t i = 0; i < count; ++i)
        delete items[i];
    delete[] items;
    items = nullptr;
    capacity = 0;
    count = 0;
}
