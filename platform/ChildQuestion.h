// A question answered by a short-lived child process, so that what answering it loads stays out of
// this process.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs question in a child process (a fork of this one) and returns its answer, at most 4 KiB.
// Empty when the child could not be made, failed, or took longer than timeoutMilliseconds (it is
// then ended). Meant for start-up, before other threads run.
std::string askInChildProcess(const std::function<std::string()>& question, int timeoutMilliseconds);

} // namespace platform
