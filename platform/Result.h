// The outcome of a platform call: its value, or which system call failed and with what error.
#pragma once

#include <string>
#include <utility>

namespace platform {

enum class ErrorKind {
    Failed,
    // Part of normal flow, not a fault: a non-blocking transfer found nothing to take or no room,
    // and the caller waits and tries again.
    WouldBlock,
    // Part of normal flow: the kernel cannot do this for these descriptors (sending a file
    // straight to a socket), and the caller does the work another way.
    Unsupported,
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    const char* call = ""; // the system call that failed, for a log line; a string literal
    int number = 0;        // its errno value
};

// The error as a log line says it: "bind: Address already in use".
std::string describeError(const Error& error);

// A value of type T, or the Error that kept the call from giving one.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : stored(std::move(value)) {}
    Result(Error error) : failure(error), failed(true) {}

    bool ok() const { return !failed; }
    explicit operator bool() const { return !failed; }
    bool wouldBlock() const { return failed && failure.kind == ErrorKind::WouldBlock; }

    // Only meaningful when ok().
    const T& value() const { return stored; }
    T valueOr(T fallback) const { return failed ? fallback : stored; }
    // Only meaningful when !ok().
    const Error& error() const { return failure; }

  private:
    T stored{};
    Error failure{};
    bool failed = false;
};

// Success without a value, or the Error.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : failure(error), failed(true) {}

    bool ok() const { return !failed; }
    explicit operator bool() const { return !failed; }
    const Error& error() const { return failure; }

  private:
    Error failure{};
    bool failed = false;
};

} // namespace platform
