// Errors of the system call that just failed, taken from errno; for the Linux platform code only.
#pragma once

#include "platform/Result.h"

#include <cerrno>

namespace platform {

inline Error lastError(const char* call, ErrorKind kind = ErrorKind::Failed) {
    return Error{kind, call, errno};
}

// A failure found by the platform code itself rather than reported by the call, described with
// the error number that fits it best (ENAMETOOLONG for a path too long, ...).
inline Error errorOf(const char* call, int number) {
    return Error{ErrorKind::Failed, call, number};
}

} // namespace platform
