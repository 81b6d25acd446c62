// Read-only file access, optionally confined below a folder (openat2 with RESOLVE_BENEATH).
#include "platform/File.h"

#include "platform/linux/ConfinedPath.h"
#include "platform/linux/SystemError.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Without confinedTo the path is opened as it stands; with it the path must begin with the
// folder's text, and the rest, without leading slashes, is opened beneath the folder: "/srv/share"
// and "/srv/share/a/b" give "a/b". Only a regular file is returned.
Result<FileHandle> openFileForReading(const char16_t* path, const char16_t* confinedTo) {
    Result<std::string> native = toNativePath(path, SIZE_MAX);
    if (!native)
        return native.error();
    // An empty converted path is reported as missing.
    if (native.value().empty())
        return errorOf("open", ENOENT);
    Result<int> file = errorOf("open", ENOENT);
    if (confinedTo == nullptr) {
        int opened = ::open(native.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        file = opened < 0 ? Result<int>(lastError("open")) : Result<int>(opened);
    } else {
        Result<std::string> folderPath = toNativePath(confinedTo, SIZE_MAX);
        if (!folderPath)
            return folderPath.error();
        const std::string& folderText = folderPath.value();
        // A path outside the folder, or the folder itself, is no file of it.
        if (folderText.empty() || native.value().compare(0, folderText.size(), folderText) != 0)
            return errorOf("open", ENOENT);
        std::string relative = native.value().substr(folderText.size());
        size_t start = relative.find_first_not_of('/');
        // Nothing but slashes after the folder text means the path names the folder itself.
        if (start == std::string::npos)
            return errorOf("open", ENOENT);
        relative.erase(0, start);
        // The folder descriptor serves only as the anchor of the confined open and is closed right
        // after, whether that open succeeded or not.
        int folder = ::open(folderText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return lastError("open");
        file = openConfined(folder, relative, Confinement::Beneath, O_RDONLY | O_NOCTTY);
        ::close(folder);
    }
    if (!file)
        return file.error();
    // A descriptor that is not a regular file is closed before its error is returned, so the
    // caller never owns it.
    Result<void> regular = checkRegularFile(file.value());
    if (!regular) {
        ::close(file.value());
        return regular.error();
    }
    return file.value();
}

// One read, retried only when a signal interrupts it; the count may be short, and 0 means end of
// file.
Result<size_t> readFile(FileHandle file, void* buffer, size_t size) {
    for (;;) {
        ssize_t result = ::read(file, buffer, size);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return lastError("read");
        return static_cast<size_t>(result);
    }
}

Result<int64_t> fileSizeOf(FileHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return lastError("fstat");
    return static_cast<int64_t>(status.st_size);
}

// Device and inode identify the file; the modification time keeps its nanoseconds.
Result<FileStatus> fileStatusOf(FileHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return lastError("fstat");
    FileStatus result;
    result.size = static_cast<int64_t>(status.st_size);
    result.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    result.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    result.device = static_cast<uint64_t>(status.st_dev);
    result.inode = static_cast<uint64_t>(status.st_ino);
    return result;
}

// The offset is counted from the start of the file.
Result<void> seekFile(FileHandle file, int64_t offset) {
    if (::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0)
        return lastError("lseek");
    return {};
}

// A negative handle is ignored, so closing an unopened handle does nothing.
void closeFile(FileHandle file) {
    if (file >= 0)
        ::close(file);
}

} // namespace platform
