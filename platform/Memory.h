// How the program's heap holds on to memory.
#pragma once

namespace platform {

// Keeps one heap for every thread. The workers allocate little, and seldom at the same moment; a heap
// per thread would keep each one's largest use resident for the life of the process. Call before
// any thread is started.
void useOneHeap();

// Hands the heap's free pages back to the system: after a request that needed much memory for a
// while (a long listing, an archive), so that the server's resident size falls back.
void returnFreeMemory();

} // namespace platform
