// fork, a pipe for the answer, and a bounded wait for it.
#include "platform/ChildQuestion.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t ANSWER_LIMIT = 4096;

void writeAll(int descriptor, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<size_t>(count);
    }
}

} // namespace

std::string askInChildProcess(const std::function<std::string()>& question, int timeoutMilliseconds) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return "";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return "";
    }
    if (child == 0) {
        ::close(ends[0]);
        std::string answer = question();
        if (answer.size() > ANSWER_LIMIT)
            answer.resize(ANSWER_LIMIT);
        writeAll(ends[1], answer);
        // No exit handlers of the parent's run: the child only answers.
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char buffer[512];
    int left = timeoutMilliseconds;
    bool finished = false;
    while (!finished && left > 0 && answer.size() < ANSWER_LIMIT) {
        pollfd entry{ends[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, 100);
        left -= 100;
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            finished = true;
        else
            answer.append(buffer, static_cast<size_t>(count));
    }
    ::close(ends[0]);
    if (!finished) {
        ::kill(child, SIGKILL);
        answer.clear();
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return answer;
}

} // namespace platform
