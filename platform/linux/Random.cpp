// Random bytes over getrandom.
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {

Result<void> randomBytes(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t filled = 0;
    // getrandom may fill less than asked, so the loop continues from where it stopped. A size of
    // zero makes no call and succeeds.
    while (filled < size) {
        ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            // A signal interrupting the call is retried rather than reported.
            if (errno == EINTR)
                continue;
            return Error{ErrorKind::Failed, "getrandom", errno};
        }
        filled += static_cast<size_t>(got);
    }
    return {};
}

} // namespace platform
