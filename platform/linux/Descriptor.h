// A file descriptor owned by one object and closed with it; Linux platform code only.
#pragma once

#include <unistd.h>

namespace platform {

class Descriptor {
  public:
    explicit Descriptor(int value = -1) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int value) {
        if (fd >= 0)
            ::close(fd);
        fd = value;
    }
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }

  private:
    int fd;
};

} // namespace platform
