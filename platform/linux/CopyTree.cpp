// The copy of a file or folder tree, walked through open folder descriptors without following links.
#include "platform/CopyTree.h"

#include "platform/FileSystem.h"
#include "platform/linux/ConfinedPath.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/SystemError.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// A tree deeper than this is refused; paths under the root cannot nest deeper anyway.
constexpr int DEPTH_LIMIT = 200;
constexpr size_t COPY_CHUNK = 1 << 20;

// The folder holding the path's last name, opened under the root, and that name.
struct NamedEntry {
    Descriptor folder;
    std::string name;
};

Result<void> openNamedEntry(int root, const char16_t* path, NamedEntry& entry) {
    Result<std::string> native = toNativePath(path, MAX_PATH_UNITS);
    if (!native)
        return native.error();
    std::string text = native.value();
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    const size_t separator = text.rfind('/');
    const std::string folder = separator == std::string::npos ? "" : text.substr(0, separator);
    entry.name = separator == std::string::npos ? text : text.substr(separator + 1);
    if (entry.name.empty() || entry.name == "." || entry.name == "..")
        return errorOf("path", EINVAL);
    Result<int> opened = openConfined(root, folder, Confinement::InRoot, O_PATH | O_DIRECTORY);
    if (!opened)
        return opened.error();
    entry.folder.reset(opened.value());
    return {};
}

Result<void> keepTimes(int file, const struct stat& source) {
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(file, times) != 0)
        return lastError("futimens");
    return {};
}

Result<void> copyContent(int from, int to) {
    for (;;) {
        ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, COPY_CHUNK, 0);
        if (copied == 0)
            return {};
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return lastError("copy_file_range");
        break; // the kernel cannot copy between these files: the bytes go through a buffer
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return lastError("read");
        if (got == 0)
            return {};
        for (ssize_t written = 0; written < got;) {
            ssize_t count = ::write(to, buffer.data() + written, static_cast<size_t>(got - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return lastError("write");
            written += count;
        }
    }
}

Result<void> copyFile(int fromFolder, const char* fromName, int toFolder, const char* toName,
                      const struct stat& source) {
    Descriptor from(::openat(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
        return lastError("openat");
    Descriptor to(::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           source.st_mode & 07777));
    if (to.get() < 0)
        return lastError("openat");
    Result<void> copied = copyContent(from.get(), to.get());
    if (copied)
        copied = keepTimes(to.get(), source);
    if (!copied)
        ::unlinkat(toFolder, toName, 0);
    return copied;
}

Result<void> copyEntry(int fromFolder, const char* fromName, int toFolder, const char* toName, int depth);

// Copies the folder's entries one by one; the caller made the new folder.
Result<void> copyFolderContent(int from, int to, int depth) {
    const int listing = ::dup(from);
    if (listing < 0)
        return lastError("dup");
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        ::close(listing);
        return lastError("fdopendir");
    }
    Result<void> result;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0)
                result = lastError("readdir");
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status {};
        if (::fstatat(from, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone meanwhile
            result = lastError("fstatat");
            break;
        }
        // Links, devices, pipes and sockets inside the tree are left out, as a listing hides them.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            continue;
        result = copyEntry(from, entry->d_name, to, entry->d_name, depth + 1);
        if (!result)
            break;
    }
    ::closedir(stream);
    return result;
}

Result<void> copyEntry(int fromFolder, const char* fromName, int toFolder, const char* toName, int depth) {
    if (depth > DEPTH_LIMIT)
        return errorOf("copy", ENAMETOOLONG);
    struct stat status {};
    if (::fstatat(fromFolder, fromName, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError("fstatat");
    if (S_ISLNK(status.st_mode))
        return errorOf("copy", ELOOP);
    if (S_ISREG(status.st_mode))
        return copyFile(fromFolder, fromName, toFolder, toName, status);
    if (!S_ISDIR(status.st_mode))
        return errorOf("copy", EINVAL);
    Descriptor from(::openat(fromFolder, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
        return lastError("openat");
    if (::mkdirat(toFolder, toName, 0700) != 0)
        return lastError("mkdirat");
    Descriptor to(::openat(toFolder, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Result<void> result =
        to.get() < 0 ? Result<void>(lastError("openat")) : copyFolderContent(from.get(), to.get(), depth);
    if (result && (::fchmod(to.get(), status.st_mode & 07777) != 0))
        result = lastError("fchmod");
    if (result)
        result = keepTimes(to.get(), status);
    return result;
}

// Removes what a failed copy made: a file, or a folder with everything in it (it holds only what
// the copy created, and no links).
Result<void> removeCopy(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void>{} : lastError("fstatat");
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(folder, name, 0) != 0)
            return lastError("unlinkat");
        return {};
    }
    Descriptor inner(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0)
        return lastError("openat");
    ::fchmod(inner.get(), 0700);
    const int listing = ::dup(inner.get());
    DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
    if (stream == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return lastError("fdopendir");
    }
    Result<void> result;
    while (dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (Result<void> removed = removeCopy(inner.get(), entry->d_name); !removed)
            result = removed;
    }
    ::closedir(stream);
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && result)
        result = lastError("unlinkat");
    return result;
}

// Whether folder is the source folder or lies inside it: its ancestors are walked up to the root.
bool liesInside(int folder, const struct stat& source, const struct stat& root) {
    Descriptor current(::dup(folder));
    for (int level = 0; level < DEPTH_LIMIT && current.get() >= 0; ++level) {
        struct stat status {};
        if (::fstat(current.get(), &status) != 0)
            return true; // cannot tell: refuse
        if (status.st_dev == source.st_dev && status.st_ino == source.st_ino)
            return true;
        if (status.st_dev == root.st_dev && status.st_ino == root.st_ino)
            return false;
        Descriptor parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0)
            return true;
        current.reset(::dup(parent.get()));
    }
    return true;
}

} // namespace

Result<void> copyItem(const char* root, const char16_t* existing, const char16_t* newPath) {
    Descriptor rootFolder(::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFolder.get() < 0)
        return lastError("open");
    NamedEntry from, to;
    if (Result<void> opened = openNamedEntry(rootFolder.get(), existing, from); !opened)
        return opened;
    if (Result<void> opened = openNamedEntry(rootFolder.get(), newPath, to); !opened)
        return opened;
    struct stat source {
    }, rootStatus{}, target{};
    if (::fstatat(from.folder.get(), from.name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError("fstatat");
    if (::fstat(rootFolder.get(), &rootStatus) != 0)
        return lastError("fstat");
    if (::fstatat(to.folder.get(), to.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0)
        return errorOf("copy", EEXIST);
    if (S_ISDIR(source.st_mode) && liesInside(to.folder.get(), source, rootStatus))
        return errorOf("copy", EINVAL);
    Result<void> copied =
        copyEntry(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(), 0);
    // An existing target was never touched; anything else this copy made goes again.
    if (!copied && copied.error().number != EEXIST)
        (void)removeCopy(to.folder.get(), to.name.c_str());
    return copied;
}

} // namespace platform
