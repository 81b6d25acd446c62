// Random bytes from the system's cryptographic source.
#pragma once

#include <cstddef>

namespace platform {

// Fills buffer with size unpredictable bytes. Returns 0, or -1 when the source failed (the
// buffer's content is then not to be used).
int randomBytes(void* buffer, size_t size);

} // namespace platform
