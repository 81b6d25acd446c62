// The folder that holds a path's last name, and the check that a file there may be replaced.
#pragma once

#include "platform/Result.h"

#include <string>
#include <sys/types.h>

namespace platform {

// Opens the folder that holds path's last component under the root (O_PATH, the caller closes
// it) and gives that component. Fails when the path names the root, ends in "." or "..", or its
// folder is missing.
Result<int> openTargetFolder(const char* root, const char16_t* path, std::string& name);

// The file name in folder must be missing, a writable regular file or a symbolic link (replaced as
// a name, never followed). Passes on the file's permission bits, 0 when missing or a link.
Result<void> checkReplaceableTarget(int folder, const std::string& name, mode_t& permissions);

} // namespace platform
