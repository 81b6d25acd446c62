// deleteTree: the depth-first walk that empties and removes a folder.
#include "server/commands/DeleteTree.h"

#include "platform/FileSystem.h"

int32_t deleteTree(const char* root, const char16_t* path) {
    return platform::deleteFolderTree(root, path).ok() ? 1 : 0;
}
