// Read-only file access, optionally confined below a folder (openat2 with RESOLVE_BENEATH).
#include "platform/File.h"

#include "platform/linux/ConfinedPath.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileHandle openFileForReading(const char16_t* path, const char16_t* confinedTo) {
    std::string native;
    if (!toNativePath(path, SIZE_MAX, native) || native.empty())
        return INVALID_FILE_HANDLE;
    int file;
    if (confinedTo == nullptr) {
        file = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        std::string folderPath;
        if (!toNativePath(confinedTo, SIZE_MAX, folderPath) || folderPath.empty())
            return INVALID_FILE_HANDLE;
        if (native.compare(0, folderPath.size(), folderPath) != 0)
            return INVALID_FILE_HANDLE;
        std::string relative = native.substr(folderPath.size());
        size_t start = relative.find_first_not_of('/');
        if (start == std::string::npos)
            return INVALID_FILE_HANDLE;
        relative.erase(0, start);
        int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return INVALID_FILE_HANDLE;
        file = openConfined(folder, relative, Confinement::Beneath, O_RDONLY | O_NOCTTY);
        ::close(folder);
    }
    if (file < 0)
        return INVALID_FILE_HANDLE;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return INVALID_FILE_HANDLE;
    }
    return file;
}

long readFile(FileHandle file, void* buffer, size_t size) {
    for (;;) {
        ssize_t result = ::read(file, buffer, size);
        if (result < 0 && errno == EINTR)
            continue;
        return result < 0 ? -1 : static_cast<long>(result);
    }
}

int64_t fileSizeOf(FileHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

void closeFile(FileHandle file) {
    if (file >= 0)
        ::close(file);
}

} // namespace platform
