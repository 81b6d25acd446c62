// Copies of files and folders inside the root folder, all or nothing.
#pragma once

#include "platform/Result.h"

namespace platform {

// Copies the file or folder existing to the new name newPath, both under root as the root-folder
// file system resolves them: a folder with everything in it. The copies keep the originals'
// permission bits and modification times. Symbolic links, devices, pipes and sockets are neither
// followed nor copied, the named item included (which then fails with ELOOP or EINVAL). Fails
// with EEXIST when newPath exists, and with EINVAL when a folder would be copied into itself.
// When anything cannot be copied, what this copy created is removed again.
Result<void> copyItem(const char* root, const char16_t* existing, const char16_t* newPath);

} // namespace platform
