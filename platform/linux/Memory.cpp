// The heap's limits through glibc's malloc settings.
#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void useOneHeap() {
    ::mallopt(M_ARENA_MAX, 1);
}

void returnFreeMemory() {
    ::malloc_trim(0);
}

} // namespace platform
