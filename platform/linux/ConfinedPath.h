// Paths opened inside one folder with openat2, for the web content and the root-folder file system.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// UTF-16 path ('\' or '/' as separator) to UTF-8 with '/' as the only separator. Fails with
// ENAMETOOLONG when the path has maxUnits units or more, EILSEQ when it cannot be converted.
Result<std::string> toNativePath(const char16_t* path, size_t maxUnits);

enum class Confinement {
    // The path must stay below the folder: "..", absolute paths or symbolic links that would
    // leave it make the open fail.
    Beneath,
    // The folder is the top of the file system: "..", absolute paths and symbolic links are
    // resolved as if it were "/", so they never lead out of it.
    InRoot,
};

// Opens relative (the empty text: the folder itself) under folder with flags | O_CLOEXEC, never
// through a /proc magic link. The descriptor, or the openat2 failure.
Result<int> openConfined(int folder, const std::string& relative, Confinement confinement, uint64_t flags,
                         uint64_t mode = 0);

} // namespace platform
