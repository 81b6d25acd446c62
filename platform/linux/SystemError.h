// Building platform Errors from errno, and the few checks that produce them; Linux platform code only.
#pragma once

#include "platform/Result.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

inline Error lastError(const char* call, ErrorKind kind = ErrorKind::Failed) {
    return Error{kind, call, errno};
}

// A failure found by the platform code itself rather than reported by the call, described with
// the error number that fits it best (ENAMETOOLONG for a path too long, ...).
inline Error errorOf(const char* call, int number) {
    return Error{ErrorKind::Failed, call, number};
}

// Succeeds when the descriptor is a regular file; a folder fails with EISDIR, anything else
// (a pipe, a device) with EINVAL.
inline Result<void> checkRegularFile(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return lastError("fstat");
    if (S_ISDIR(status.st_mode))
        return errorOf("open", EISDIR);
    if (!S_ISREG(status.st_mode))
        return errorOf("open", EINVAL);
    return {};
}

} // namespace platform
