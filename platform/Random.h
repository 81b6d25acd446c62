// Random bytes from the system's cryptographic source.
#pragma once

#include "platform/Result.h"

#include <cstddef>

namespace platform {

// Fills buffer with size unpredictable bytes; the buffer's content is not to be used on failure.
Result<void> randomBytes(void* buffer, size_t size);

} // namespace platform
