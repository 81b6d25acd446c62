// Path checks with stat, open and the system's error texts.
#include "platform/PathCheck.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Returns empty text when the path is usable as expected, otherwise a short phrase to follow the
// path's name. Checks stop at the first problem, so a failing stat hides the type and open checks.
std::string pathProblem(const std::string& path, PathExpectation expectation) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // ENOTDIR counts as missing because a file sitting where a folder of the path should be
        // means the path names nothing.
        if (errno == ENOENT || errno == ENOTDIR)
            return "does not exist";
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    // Every expectation other than ReadableFolder is checked as a file.
    const bool wantFolder = expectation == PathExpectation::ReadableFolder;
    if (wantFolder && !S_ISDIR(status.st_mode))
        return "is not a folder";
    if (!wantFolder && S_ISDIR(status.st_mode))
        return "is not a file";
    // Opening is the test that counts: permission bits alone miss ACLs, mounts and capabilities.
    if (wantFolder) {
        DIR* folder = ::opendir(path.c_str());
        if (folder == nullptr)
            return std::string("cannot be read (") + std::strerror(errno) + ")";
        ::closedir(folder);
        // Listing a folder needs read permission, but entering it needs search permission, so a
        // folder that opens can still fail here.
        if (::access(path.c_str(), X_OK) != 0)
            return std::string("cannot be entered (") + std::strerror(errno) + ")";
        return {};
    }
    // O_NONBLOCK keeps a FIFO from blocking this open until a writer appears.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    ::close(file);
    return {};
}

} // namespace platform
