// Local file streams over POSIX descriptors.
#include "client/lib/FileStreams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::client {

namespace {
// Reads errno when it is called, so each caller calls it straight after the failing system call;
// for example, a failed open of /tmp/x yields "cannot open /tmp/x: " followed by the system's text
// for that errno.
std::string describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}
} // namespace

InputFile::~InputFile() {
    if (descriptor >= 0)
        ::close(descriptor);
}

bool InputFile::open(const std::string& filePath) {
    path = filePath;
    // O_CLOEXEC keeps the descriptor out of programs started with exec while the file is open.
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = describe("cannot open", path);
        return false;
    }
    struct stat status {};
    // On this failure and the next one the descriptor stays open; the destructor closes it.
    if (::fstat(descriptor, &status) != 0) {
        reason = describe("cannot examine", path);
        return false;
    }
    // Only regular files pass, because st_size gives a byte count only for them; directories,
    // pipes and devices are refused.
    if (!S_ISREG(status.st_mode)) {
        reason = path + " is not a regular file";
        return false;
    }
    length = static_cast<uint64_t>(status.st_size);
    // Whole seconds are scaled to nanoseconds and the fraction added: 2 s and 500 ns give
    // 2000000500.
    modified = static_cast<uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
               static_cast<uint64_t>(status.st_mtim.tv_nsec);
    return true;
}

bool InputFile::seek(uint64_t offset) {
    if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
        reason = describe("cannot seek in", path);
        return false;
    }
    return true;
}

int64_t InputFile::read(char* buffer, size_t capacity) {
    for (;;) {
        // Only EINTR is retried; a short count is returned as it is, so the caller reads again
        // until it gets 0.
        ssize_t count = ::read(descriptor, buffer, capacity);
        if (count >= 0)
            return count;
        if (errno != EINTR) {
            reason = describe("cannot read", path);
            return -1;
        }
    }
}

OutputFile::~OutputFile() {
    if (descriptor >= 0)
        ::close(descriptor);
}

bool OutputFile::open(const std::string& filePath) {
    path = filePath;
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        reason = describe("cannot create", path);
        return false;
    }
    return true;
}

bool OutputFile::write(const char* data, size_t size) {
    while (size > 0) {
        // A partial write moves data and size on and writes the rest; EINTR is retried, and a
        // count of 0 counts as failure so the loop cannot spin without progress.
        ssize_t count = ::write(descriptor, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            reason = describe("cannot write", path);
            return false;
        }
        data += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

bool OutputFile::close() {
    if (descriptor < 0)
        return true;
    int result = ::close(descriptor);
    // The descriptor is marked closed before the result is checked, so the destructor never closes
    // it a second time and a second call returns true.
    descriptor = -1;
    if (result != 0) {
        reason = describe("cannot finish writing", path);
        return false;
    }
    return true;
}

} // namespace kelvane::client
