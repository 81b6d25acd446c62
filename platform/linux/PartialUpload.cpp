// Partial upload files: held with flock, synced, renamed into place.
#include "platform/PartialUpload.h"

#include "platform/linux/Descriptor.h"
#include "platform/linux/SystemError.h"
#include "platform/linux/TargetFolder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct PartialUpload {
    int folder = -1; // the target's folder (O_PATH)
    int file = -1;   // the partial file, held with an exclusive flock
    std::string targetName;
    std::string partialName;
    int64_t startSize = 0;
};

namespace {

bool isBareName(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The target's folder, once the target is known to be replaceable.
Result<void> openCheckedFolder(const char* root, const char16_t* targetPath, const char* partialName,
                               Descriptor& folder, std::string& targetName) {
    if (!isBareName(partialName))
        return errorOf("path", EINVAL);
    Result<int> opened = openTargetFolder(root, targetPath, targetName);
    if (!opened)
        return opened.error();
    folder.reset(opened.value());
    mode_t permissions = 0;
    return checkReplaceableTarget(folder.get(), targetName, permissions);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the partial file. The name is looked at again once the lock is held: an upload
// that held it before may have renamed it into place (or a sweep removed it) meanwhile, and this
// descriptor would then reach the finished file, which must never take more bytes.
Result<int> openHeldPartial(int folder, const char* partialName, PartialStart start) {
    const int creating = start == PartialStart::Anew ? O_CREAT : 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Descriptor file(::openat(folder, partialName,
                                 O_RDWR | creating | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
        if (!file.valid())
            return lastError("openat");
        if (Result<void> regular = checkRegularFile(file.get()); !regular)
            return regular.error();
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return lastError("flock", ErrorKind::WouldBlock);
            return lastError("flock");
        }
        struct stat opened {
        }, named{};
        if (::fstat(file.get(), &opened) != 0)
            return lastError("fstat");
        if (::fstatat(folder, partialName, &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return lastError("fstatat");
        } else if (sameFile(opened, named)) {
            return file.release();
        }
        // The name now leads elsewhere or nowhere: look again.
    }
    return errorOf("openat", EAGAIN);
}

Result<void> syncFolder(int folder) {
    Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid())
        return lastError("openat");
    if (::fsync(readable.get()) != 0)
        return lastError("fsync");
    return {};
}

} // namespace

Result<int64_t> heldPartialBytes(const char* root, const char16_t* targetPath, const char* partialName) {
    Descriptor folder;
    std::string targetName;
    if (Result<void> checked = openCheckedFolder(root, targetPath, partialName, folder, targetName); !checked)
        return checked.error();
    struct stat status {};
    if (::fstatat(folder.get(), partialName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return int64_t{0};
        return lastError("fstatat");
    }
    if (!S_ISREG(status.st_mode))
        return errorOf("open", EINVAL);
    return static_cast<int64_t>(status.st_size);
}

Result<PartialUpload*> openPartialUpload(const char* root, const char16_t* targetPath,
                                         const char* partialName, PartialStart start) {
    Descriptor folder;
    std::string targetName;
    if (Result<void> checked = openCheckedFolder(root, targetPath, partialName, folder, targetName); !checked)
        return checked.error();
    Result<int> held = openHeldPartial(folder.get(), partialName, start);
    if (!held)
        return held.error();
    Descriptor file(held.value());
    if (start == PartialStart::Anew && ::ftruncate(file.get(), 0) != 0)
        return lastError("ftruncate");
    off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0)
        return lastError("lseek");
    auto* upload = new (std::nothrow) PartialUpload{};
    if (upload == nullptr)
        return errorOf("new", ENOMEM);
    upload->folder = folder.release();
    upload->file = file.release();
    upload->targetName = targetName;
    upload->partialName = partialName;
    upload->startSize = static_cast<int64_t>(end);
    return upload;
}

FileHandle partialUploadFile(const PartialUpload* upload) {
    return upload == nullptr ? INVALID_FILE_HANDLE : upload->file;
}

int64_t partialUploadStartSize(const PartialUpload* upload) {
    return upload == nullptr ? 0 : upload->startSize;
}

Result<int64_t> keepPartialUpload(PartialUpload* upload) {
    if (upload == nullptr)
        return errorOf("fsync", EINVAL);
    Result<int64_t> result = errorOf("fsync", EIO);
    struct stat status {};
    if (::fsync(upload->file) != 0)
        result = lastError("fsync");
    else if (::fstat(upload->file, &status) != 0)
        result = lastError("fstat");
    else
        result = static_cast<int64_t>(status.st_size);
    closePartialUpload(upload);
    return result;
}

Result<void> completePartialUpload(PartialUpload* upload) {
    if (upload == nullptr)
        return errorOf("rename", EINVAL);
    Result<void> result;
    mode_t permissions = 0;
    if (::fsync(upload->file) != 0)
        result = lastError("fsync");
    else
        result = checkReplaceableTarget(upload->folder, upload->targetName, permissions);
    // The finished file keeps the permissions of the one it replaces.
    if (result && permissions != 0 && ::fchmod(upload->file, permissions) != 0)
        result = lastError("fchmod");
    // Renamed while still held, so that no other upload adds to it on the way.
    if (result && ::renameat(upload->folder, upload->partialName.c_str(), upload->folder,
                             upload->targetName.c_str()) != 0)
        result = lastError("renameat");
    if (result)
        (void)syncFolder(upload->folder); // the content is on disk already; the name follows
    closePartialUpload(upload);
    return result;
}

void closePartialUpload(PartialUpload* upload) {
    if (upload == nullptr)
        return;
    ::close(upload->file); // ends the flock
    ::close(upload->folder);
    delete upload;
}

void removeStaleFiles(const char* root, const char16_t* targetPath,
                      std::span<const std::string_view> prefixes, int64_t maxAgeSeconds) {
    std::string targetName;
    Result<int> opened = openTargetFolder(root, targetPath, targetName);
    if (!opened)
        return;
    Descriptor folder(opened.value());
    DIR* listing = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        bool matches = false;
        for (std::string_view prefix : prefixes)
            matches = matches || name.starts_with(prefix);
        if (!matches)
            continue;
        struct stat status {};
        if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        if (now.tv_sec - status.st_mtim.tv_sec < maxAgeSeconds)
            continue;
        // Held by an upload that is still running: not stale, whatever its time says.
        Descriptor file(
            ::openat(folder.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat held {};
        if (::fstat(file.get(), &held) == 0 && sameFile(held, status))
            ::unlinkat(folder.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace platform
