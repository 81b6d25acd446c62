// Describing a platform Error in words, with strerror_r.
#include "platform/Result.h"

#include <cstring>

namespace platform {

std::string describeError(const Error& error) {
    char text[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* reason = ::strerror_r(error.number, text, sizeof text);
    return std::string(error.call) + ": " + reason;
}

} // namespace platform
