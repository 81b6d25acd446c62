// The typed lookup of an entry in a library loaded with dlopen.
#pragma once

#include <cstring>
#include <dlfcn.h>

namespace platform {

// Sets entry to the library's entry of that name, as the function type Entry; false (and entry
// null) when the library has none or library is null.
template <typename Entry>
bool findEntry(void* library, const char* name, Entry& entry) {
    void* address = library != nullptr ? dlsym(library, name) : nullptr;
    static_assert(sizeof entry == sizeof address);
    std::memcpy(&entry, &address, sizeof entry); // POSIX guarantees object and function pointers convert
    return address != nullptr;
}

} // namespace platform
