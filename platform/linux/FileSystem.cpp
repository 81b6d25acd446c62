// The root-folder file system: every path resolved with openat2(RESOLVE_IN_ROOT).
#include "platform/FileSystem.h"

#include "platform/AsciiText.h"
#include "platform/TextCodePage.h"
#include "platform/linux/ConfinedPath.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/SystemError.h"
#include "platform/linux/TargetFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

struct FileReplacement {
    int folder = -1;        // the folder that holds both names
    int file = -1;          // the new content, under temporaryName
    std::string targetName; // the name it replaces
    std::string temporaryName;
};

struct FolderEnumeration {
    DIR* folder = nullptr; // null for the lookup of one named entry
    std::string pattern;
};

namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600LL;
constexpr uint64_t FILE_TIME_UNITS_PER_SECOND = 10000000ULL;

Result<int> openRoot(const char* root) {
    int folder = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return lastError("open");
    return folder;
}

// Opens relative (the empty text: the root itself) under the root; "..", absolute paths and
// symbolic links are all resolved as if the root were the top of the file system.
Result<int> openInRoot(int rootFolder, const std::string& relative, uint64_t flags, uint64_t mode = 0) {
    return openConfined(rootFolder, relative, Confinement::InRoot, flags, mode);
}

// Moves a successful open into owner; the open's failure otherwise.
Result<void> keep(Result<int> opened, Descriptor& owner) {
    if (!opened)
        return opened.error();
    owner.reset(opened.value());
    return {};
}

// The Result of a call that returns 0 or -1 with errno.
Result<void> checked(int result, const char* call) {
    if (result != 0)
        return lastError(call);
    return {};
}

// Splits a native path into its folder part and its last component, dropping trailing
// separators. False when there is no last component that could be acted on by name: the path
// names the root, or ends in "." or "..".
bool splitLast(std::string native, std::string& folder, std::string& name) {
    while (!native.empty() && native.back() == '/')
        native.pop_back();
    if (native.empty())
        return false;
    size_t separator = native.rfind('/');
    if (separator == std::string::npos) {
        folder.clear();
        name = native;
    } else {
        folder = separator == 0 ? "/" : native.substr(0, separator);
        name = native.substr(separator + 1);
    }
    return name != "." && name != "..";
}

// The folder that holds the path's last component, opened under the root, and that component.
struct Parent {
    Descriptor rootFolder;
    Descriptor folder;
    std::string name;
};

Result<void> openParent(const char* root, const char16_t* path, Parent& parent) {
    Result<std::string> native = toNativePath(path, MAX_PATH_UNITS);
    if (!native)
        return native.error();
    std::string folderPath;
    if (!splitLast(native.value(), folderPath, parent.name))
        return errorOf("path", EINVAL);
    if (Result<void> opened = keep(openRoot(root), parent.rootFolder); !opened)
        return opened;
    return keep(openInRoot(parent.rootFolder.get(), folderPath, O_PATH | O_DIRECTORY), parent.folder);
}

Result<void> openResolved(const char* root, const char16_t* path, uint64_t flags, Descriptor& result) {
    Result<std::string> native = toNativePath(path, MAX_PATH_UNITS);
    if (!native)
        return native.error();
    Descriptor rootFolder;
    if (Result<void> opened = keep(openRoot(root), rootFolder); !opened)
        return opened;
    return keep(openInRoot(rootFolder.get(), native.value(), flags), result);
}

bool hasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

// '*' any run of characters, '?' one character, letters compared without case; "*.*" matches
// every name, as on the handheld.
bool matchesPattern(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && asciiLower(*pattern) == asciiLower(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

uint64_t toFileTime(const timespec& time) {
    if (time.tv_sec < -SECONDS_1601_TO_1970)
        return 0;
    uint64_t seconds = static_cast<uint64_t>(time.tv_sec + SECONDS_1601_TO_1970);
    if (seconds > (UINT64_MAX - FILE_TIME_UNITS_PER_SECOND) / FILE_TIME_UNITS_PER_SECOND)
        return UINT64_MAX;
    return seconds * FILE_TIME_UNITS_PER_SECOND + static_cast<uint64_t>(time.tv_nsec) / 100;
}

// Describes the entry name inside folder, without following a symbolic link. False when it is gone.
// "." and ".." are described without looking at them: ".." of the root lies outside it.
bool describeEntry(int folder, const char* name, FindData& data) {
    struct stat status {};
    bool selfOrParent = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (selfOrParent)
        status.st_mode = S_IFDIR;
    else if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    long units = narrowToWide(name, std::strlen(name), data.name, MAX_PATH_UNITS - 1);
    if (units < 0)
        return false;
    data.name[units] = u'\0';
    bool isFolder = S_ISDIR(status.st_mode);
    uint32_t attributes = 0;
    if (isFolder)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(status.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    data.attributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    uint64_t size = isFolder ? 0 : static_cast<uint64_t>(status.st_size);
    data.sizeHigh = static_cast<uint32_t>(size >> 32);
    data.sizeLow = static_cast<uint32_t>(size);
    data.lastWriteTime = toFileTime(status.st_mtim);
    return true;
}

bool nextMatch(FolderEnumeration& enumeration, FindData& data) {
    if (enumeration.folder == nullptr)
        return false;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(enumeration.folder);
        if (entry == nullptr)
            return false;
        if (matchesPattern(enumeration.pattern.c_str(), entry->d_name) &&
            describeEntry(::dirfd(enumeration.folder), entry->d_name, data))
            return true;
    }
}

} // namespace

FindHandle findFirstFile(const char* root, const char16_t* pattern, FindData& data) {
    Result<std::string> converted = toNativePath(pattern, MAX_PATH_UNITS);
    if (!converted)
        return nullptr;
    const std::string& native = converted.value();
    size_t separator = native.rfind('/');
    std::string folderPath = separator == std::string::npos ? "" : native.substr(0, separator + 1);
    std::string last = separator == std::string::npos ? native : native.substr(separator + 1);
    if (last.empty())
        return nullptr;
    Descriptor rootFolder(openRoot(root).valueOr(-1));
    if (!rootFolder.valid())
        return nullptr;
    if (!hasWildcard(last)) {
        // One named entry: looked up in its folder without following it.
        if (last == "." || last == "..")
            return nullptr;
        Descriptor folder(openInRoot(rootFolder.get(), folderPath, O_PATH | O_DIRECTORY).valueOr(-1));
        if (!folder.valid() || !describeEntry(folder.get(), last.c_str(), data))
            return nullptr;
        return new (std::nothrow) FolderEnumeration{};
    }
    Descriptor folder(openInRoot(rootFolder.get(), folderPath, O_RDONLY | O_DIRECTORY).valueOr(-1));
    if (!folder.valid())
        return nullptr;
    DIR* stream = ::fdopendir(folder.get());
    if (stream == nullptr)
        return nullptr;
    folder.release();
    auto* enumeration = new (std::nothrow) FolderEnumeration{stream, last};
    if (enumeration == nullptr) {
        ::closedir(stream);
        return nullptr;
    }
    if (!nextMatch(*enumeration, data)) {
        findClose(enumeration);
        return nullptr;
    }
    return enumeration;
}

bool findNextFile(FindHandle handle, FindData& data) {
    return handle != nullptr && nextMatch(*handle, data);
}

void findClose(FindHandle handle) {
    if (handle == nullptr)
        return;
    if (handle->folder != nullptr)
        ::closedir(handle->folder);
    delete handle;
}

Result<FileHandle> openFileForReadingIn(const char* root, const char16_t* path) {
    Descriptor file;
    // Non-blocking, so that a pipe inside the root cannot hold the open; it is refused below.
    if (Result<void> opened = openResolved(root, path, O_RDONLY | O_NOCTTY | O_NONBLOCK, file); !opened)
        return opened.error();
    if (Result<void> regular = checkRegularFile(file.get()); !regular)
        return regular.error();
    return file.release();
}

Result<FileHandle> openFileForWritingIn(const char* root, const char16_t* path, ExistingContent existing) {
    Result<std::string> native = toNativePath(path, MAX_PATH_UNITS);
    if (!native)
        return native.error();
    std::string folderPath, name;
    if (!splitLast(native.value(), folderPath, name))
        return errorOf("path", EINVAL);
    Descriptor rootFolder, file;
    if (Result<void> opened = keep(openRoot(root), rootFolder); !opened)
        return opened.error();
    Result<int> created =
        openInRoot(rootFolder.get(), native.value(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666);
    if (Result<void> opened = keep(created, file); !opened)
        return opened.error();
    if (Result<void> regular = checkRegularFile(file.get()); !regular)
        return regular.error();
    if (existing == ExistingContent::Discard && ::ftruncate(file.get(), 0) != 0)
        return lastError("ftruncate");
    return file.release();
}

Result<void> writeFile(FileHandle file, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t result = ::write(file, bytes + written, size - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return lastError("write");
        // A write that takes nothing will not take the rest either.
        if (result == 0)
            return errorOf("write", ENOSPC);
        written += static_cast<size_t>(result);
    }
    return {};
}

namespace {

// A fresh hidden name for new content: '.' and 16 random hex digits, short enough for any folder.
std::string temporaryFileName() {
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No random source: the clock and the process still make a name that O_EXCL checks.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
        std::memcpy(random, &mixed, sizeof random);
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = ".kelvane-upload-";
    for (unsigned char byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 0xF];
    }
    return name;
}

// The target of a replacement must be missing or a writable regular file (a symbolic link is
// replaced as a name, never followed). Passes on the target's permission bits, 0 when missing.
Result<void> checkReplaceable(int folder, const std::string& name, mode_t& permissions) {
    permissions = 0;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return lastError("fstatat");
    }
    if (S_ISLNK(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return errorOf("open", EISDIR);
    if (!S_ISREG(status.st_mode))
        return errorOf("open", EINVAL);
    // Written in place before, a file that could not be opened for writing is not replaced now.
    Descriptor probe(
        ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!probe.valid())
        return lastError("open");
    permissions = status.st_mode & 07777;
    return {};
}

} // namespace

Result<FileReplacement*> beginFileReplacement(const char* root, const char16_t* path) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened.error();
    mode_t permissions = 0;
    if (Result<void> replaceable = checkReplaceable(parent.folder.get(), parent.name, permissions);
        !replaceable)
        return replaceable.error();
    std::string temporaryName;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporaryName = temporaryFileName();
        file.reset(::openat(parent.folder.get(), temporaryName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (!file.valid() && errno != EEXIST)
            return lastError("openat");
    }
    if (!file.valid())
        return errorOf("openat", EEXIST);
    // The new file keeps the old one's permissions.
    if (permissions != 0)
        ::fchmod(file.get(), permissions);
    auto* replacement = new (std::nothrow) FileReplacement{};
    if (replacement == nullptr) {
        ::unlinkat(parent.folder.get(), temporaryName.c_str(), 0);
        return errorOf("new", ENOMEM);
    }
    replacement->folder = parent.folder.release();
    replacement->file = file.release();
    replacement->targetName = parent.name;
    replacement->temporaryName = temporaryName;
    return replacement;
}

Result<int> openTargetFolder(const char* root, const char16_t* path, std::string& name) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened.error();
    name = parent.name;
    return parent.folder.release();
}

Result<void> checkReplaceableTarget(int folder, const std::string& name, mode_t& permissions) {
    return checkReplaceable(folder, name, permissions);
}

FileHandle replacementFile(const FileReplacement* replacement) {
    return replacement == nullptr ? INVALID_FILE_HANDLE : replacement->file;
}

Result<void> commitFileReplacement(FileReplacement* replacement) {
    if (replacement == nullptr)
        return errorOf("rename", EINVAL);
    Result<void> result = checked(::fsync(replacement->file), "fsync");
    if (result)
        result = checked(::renameat(replacement->folder, replacement->temporaryName.c_str(),
                                    replacement->folder, replacement->targetName.c_str()),
                         "renameat");
    if (result) {
        // The rename itself is made durable with the folder; the content already is.
        Descriptor folder(::openat(replacement->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            ::fsync(folder.get());
        replacement->temporaryName.clear();
    }
    abandonFileReplacement(replacement);
    return result;
}

void commitFileReplacements(FileReplacement* const* replacements, size_t count, bool* committed) {
    for (size_t i = 0; i < count; ++i)
        committed[i] = replacements[i] != nullptr && ::fsync(replacements[i]->file) == 0;
    for (size_t i = 0; i < count; ++i) {
        FileReplacement* replacement = replacements[i];
        if (!committed[i])
            continue;
        committed[i] = ::renameat(replacement->folder, replacement->temporaryName.c_str(),
                                  replacement->folder, replacement->targetName.c_str()) == 0;
        if (committed[i])
            replacement->temporaryName.clear();
    }
    // Each folder once, after every rename into it; the contents already are on disk.
    std::vector<std::pair<dev_t, ino_t>> syncedFolders;
    for (size_t i = 0; i < count; ++i) {
        if (!committed[i])
            continue;
        Descriptor folder(::openat(replacements[i]->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!folder.valid() || ::fstat(folder.get(), &status) != 0)
            continue;
        const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
        if (std::find(syncedFolders.begin(), syncedFolders.end(), identity) != syncedFolders.end())
            continue;
        syncedFolders.push_back(identity);
        ::fsync(folder.get());
    }
    for (size_t i = 0; i < count; ++i)
        abandonFileReplacement(replacements[i]);
}

void abandonFileReplacement(FileReplacement* replacement) {
    if (replacement == nullptr)
        return;
    if (!replacement->temporaryName.empty())
        ::unlinkat(replacement->folder, replacement->temporaryName.c_str(), 0);
    ::close(replacement->file);
    ::close(replacement->folder);
    delete replacement;
}

Result<void> deleteFile(const char* root, const char16_t* path) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened;
    return checked(::unlinkat(parent.folder.get(), parent.name.c_str(), 0), "unlinkat");
}

Result<void> removeDirectory(const char* root, const char16_t* path) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened;
    return checked(::unlinkat(parent.folder.get(), parent.name.c_str(), AT_REMOVEDIR), "unlinkat");
}

Result<void> createDirectory(const char* root, const char16_t* path) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened;
    return checked(::mkdirat(parent.folder.get(), parent.name.c_str(), 0777), "mkdirat");
}

Result<void> moveFile(const char* root, const char16_t* existing, const char16_t* newPath) {
    Parent from, to;
    if (Result<void> opened = openParent(root, existing, from); !opened)
        return opened;
    if (Result<void> opened = openParent(root, newPath, to); !opened)
        return opened;
    if (::renameat2(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL)
        return lastError("renameat2");
    // A file system without RENAME_NOREPLACE: test for the new name first (not atomic).
    struct stat status {};
    if (::fstatat(to.folder.get(), to.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return errorOf("renameat", EEXIST);
    if (errno != ENOENT)
        return lastError("fstatat");
    return checked(::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()),
                   "renameat");
}

namespace {

// One folder of a delete walk: its open listing, its path's length in UTF-16 units, and its name
// in the folder above.
struct WalkedFolder {
    DIR* stream = nullptr;
    size_t pathUnits = 0;
    std::string name;
};

// True when a path of pathUnits units, a separator and a name of nameUnits units fits a path
// buffer with its terminating unit.
bool joinedPathFits(size_t pathUnits, size_t nameUnits) {
    return pathUnits + 1 + nameUnits + 1 <= MAX_PATH_UNITS;
}

constexpr size_t PATTERN_UNITS = 3; // "*.*"

// Opens name inside folder as a folder to walk, never through a symbolic link.
Result<void> openWalkedFolder(int folder, const std::string& name, size_t pathUnits,
                              std::vector<WalkedFolder>& walk) {
    if (!joinedPathFits(pathUnits, PATTERN_UNITS))
        return errorOf("path", ENAMETOOLONG);
    int opened = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        return lastError("openat");
    DIR* stream = ::fdopendir(opened);
    if (stream == nullptr) {
        ::close(opened);
        return lastError("fdopendir");
    }
    walk.push_back(WalkedFolder{stream, pathUnits, name});
    return {};
}

// Removes the entry name of an open folder, descending into it when it is a folder.
Result<void> removeWalkedEntry(int folder, const char* name, size_t pathUnits,
                               std::vector<WalkedFolder>& walk) {
    char16_t wide[MAX_PATH_UNITS];
    long nameUnits = narrowToWide(name, std::strlen(name), wide, MAX_PATH_UNITS);
    if (nameUnits < 0 || !joinedPathFits(pathUnits, static_cast<size_t>(nameUnits)))
        return errorOf("path", ENAMETOOLONG);
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void>{} : lastError("fstatat"); // gone meanwhile
    if (S_ISDIR(status.st_mode))
        return openWalkedFolder(folder, name, pathUnits + 1 + static_cast<size_t>(nameUnits), walk);
    return checked(::unlinkat(folder, name, 0), "unlinkat");
}

} // namespace

Result<void> deleteFolderTree(const char* root, const char16_t* path) {
    Parent parent;
    if (Result<void> opened = openParent(root, path, parent); !opened)
        return opened;
    std::vector<WalkedFolder> walk;
    Result<void> result =
        openWalkedFolder(parent.folder.get(), parent.name, std::char_traits<char16_t>::length(path), walk);
    while (result && !walk.empty()) {
        WalkedFolder& current = walk.back();
        errno = 0;
        dirent* entry = ::readdir(current.stream);
        if (entry != nullptr) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                result = removeWalkedEntry(::dirfd(current.stream), entry->d_name, current.pathUnits, walk);
            continue;
        }
        if (errno != 0) {
            result = lastError("readdir");
            break;
        }
        // The folder is empty now: it is removed from the one above it.
        std::string name = current.name;
        ::closedir(current.stream);
        walk.pop_back();
        int above = walk.empty() ? parent.folder.get() : ::dirfd(walk.back().stream);
        result = checked(::unlinkat(above, name.c_str(), AT_REMOVEDIR), "unlinkat");
    }
    for (WalkedFolder& folder : walk)
        ::closedir(folder.stream);
    return result;
}

Result<uint64_t> diskFreeSpace(const char* root, const char16_t* path) {
    Descriptor entry;
    if (Result<void> opened = openResolved(root, path, O_PATH, entry); !opened)
        return opened.error();
    struct statvfs volume {};
    if (::fstatvfs(entry.get(), &volume) != 0)
        return lastError("fstatvfs");
    return static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
}

bool isRootFolder(const char* root, const char16_t* path) {
    Descriptor entry;
    if (!openResolved(root, path, O_PATH, entry))
        return false;
    Descriptor rootFolder(openRoot(root).valueOr(-1));
    struct stat rootStatus {
    }, entryStatus{};
    if (!rootFolder.valid() || ::fstat(rootFolder.get(), &rootStatus) != 0 ||
        ::fstat(entry.get(), &entryStatus) != 0)
        return false;
    return rootStatus.st_dev == entryStatus.st_dev && rootStatus.st_ino == entryStatus.st_ino;
}

} // namespace platform
