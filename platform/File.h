// Reading files that lie beside the program (the web content), confined to one folder.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>

namespace platform {

using FileHandle = int;
// Marks "no file" where a handle is kept; closeFile ignores it.
inline constexpr FileHandle INVALID_FILE_HANDLE = -1;

// Opens a regular file for reading. path is UTF-16 and may use '\' or '/' as separator. When
// confinedTo is given (a folder, UTF-16), the path must name a file inside that folder: any path
// that would leave it ("..", a symbolic link pointing out) fails. Fails when the file is missing,
// is not a regular file, or lies outside the folder.
Result<FileHandle> openFileForReading(const char16_t* path, const char16_t* confinedTo = nullptr);

// One read: the count, 0 at the end of the file.
Result<size_t> readFile(FileHandle file, void* buffer, size_t size);

// The size of an open file.
Result<int64_t> fileSizeOf(FileHandle file);

// What identifies one version of an open file: its size, its last change and where it lives.
struct FileStatus {
    int64_t size = 0;
    int64_t modifiedSeconds = 0; // since 1970, UTC
    int64_t modifiedNanoseconds = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

Result<FileStatus> fileStatusOf(FileHandle file);

// Moves the read position to offset bytes from the file's start.
Result<void> seekFile(FileHandle file, int64_t offset);

void closeFile(FileHandle file);

} // namespace platform
