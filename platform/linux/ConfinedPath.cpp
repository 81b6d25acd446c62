// Confined opens with openat2(RESOLVE_BENEATH or RESOLVE_IN_ROOT).
#include "platform/linux/ConfinedPath.h"

#include "platform/TextCodePage.h"
#include "platform/linux/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

Result<std::string> toNativePath(const char16_t* path, size_t maxUnits) {
    size_t length = std::char_traits<char16_t>::length(path);
    if (length >= maxUnits)
        return errorOf("path", ENAMETOOLONG);
    std::string native;
    native.resize(length * NARROW_UNITS_PER_WIDE + 1);
    long written = wideToNarrow(path, length, native.data(), native.size());
    if (written < 0)
        return errorOf("path", EILSEQ);
    native.resize(static_cast<size_t>(written));
    // A NUL would end the path early in the system call and name some other file.
    if (native.find('\0') != std::string::npos)
        return errorOf("path", EILSEQ);
    for (char& character : native)
        if (character == '\\')
            character = '/';
    return native;
}

Result<int> openConfined(int folder, const std::string& relative, Confinement confinement, uint64_t flags,
                         uint64_t mode) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.mode = mode;
    how.resolve =
        (confinement == Confinement::Beneath ? RESOLVE_BENEATH : RESOLVE_IN_ROOT) | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long result;
    do {
        result = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return lastError("openat2");
    return static_cast<int>(result);
}

} // namespace platform
