// Terminal queries and unseen typing through the POSIX terminal interface.
#include "client/cli/Terminal.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kelvane::cli {

namespace {
// Turns the terminal's echo off for its lifetime; does nothing when the settings cannot be read
// (the stream is not a terminal).
class EchoOff {
  public:
    // The constructor saves the settings and clears only the ECHO flag; TCSAFLUSH also discards
    // input typed but not yet read.
    explicit EchoOff(std::FILE* stream) : descriptor(::fileno(stream)) {
        active = ::tcgetattr(descriptor, &saved) == 0;
        if (!active)
            return;
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(descriptor, TCSAFLUSH, &silent);
    }
    ~EchoOff() { restore(); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool isActive() const { return active; }
    // restore clears active, so the destructor does nothing after an explicit restore, and calling
    // restore twice is harmless.
    void restore() {
        if (active)
            ::tcsetattr(descriptor, TCSAFLUSH, &saved);
        active = false;
    }

  private:
    int descriptor;
    termios saved{};
    bool active = false;
};
} // namespace

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

// A null stream yields nullopt before fileno is called. A terminal reporting 0 columns yields 0,
// which meterWidth replaces with 80.
std::optional<size_t> terminalColumns(std::FILE* stream) {
    winsize size{};
    if (!stream || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0)
        return std::nullopt;
    return size.ws_col;
}

std::optional<std::string> readLine(std::FILE* input, Echo echo, std::FILE* promptOutput,
                                    std::string_view prompt) {
    std::optional<EchoOff> echoOff;
    if (echo == Echo::Hidden)
        echoOff.emplace(input);
    // hidden is false when the input is not a terminal, and then no prompt is written at all.
    bool hidden = echoOff && echoOff->isActive();
    if (hidden) {
        std::fwrite(prompt.data(), 1, prompt.size(), promptOutput);
        std::fflush(promptOutput);
    }
    char* text = nullptr;
    size_t capacity = 0;
    // getline allocates text itself; it is freed below on success and on failure alike.
    ssize_t length = ::getline(&text, &capacity, input);
    if (hidden) {
        // Echo is restored before the newline is written, in place of the Enter the terminal did
        // not show.
        echoOff->restore();
        std::fputc('\n', promptOutput);
    }
    std::optional<std::string> line;
    // getline returns -1 at end of input or on error, and the result then stays nullopt.
    if (length >= 0) {
        line.emplace(text, static_cast<size_t>(length));
        // All trailing '\n' and '\r' are removed, so "abc\r\n" becomes "abc".
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r'))
            line->pop_back();
    }
    std::free(text);
    return line;
}

} // namespace kelvane::cli
