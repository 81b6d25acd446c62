// The program's file name from /proc/self/exe.
#include "platform/ProgramFolder.h"

#include "platform/TextCodePage.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

namespace {

// The program's full file name (narrow); the empty text when it cannot be read whole.
std::string programPath() {
    char narrow[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", narrow, sizeof narrow);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof narrow)
        return {};
    return std::string(narrow, static_cast<size_t>(length));
}

} // namespace

long programFileName(char16_t* path, size_t capacity) {
    const std::string narrow = programPath();
    if (narrow.empty() || capacity == 0)
        return -1;
    long converted = narrowToWide(narrow.data(), narrow.size(), path, capacity - 1);
    if (converted < 0)
        return -1;
    path[converted] = u'\0';
    return converted;
}

std::string programFolder() {
    const std::string program = programPath();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

} // namespace platform
