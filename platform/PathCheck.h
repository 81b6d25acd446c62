// Whether a path is what the program needs, with the reason in words when it is not.
#pragma once

#include <string>

namespace platform {

enum class PathExpectation { ReadableFolder, ReadableFile };

// Empty when path is what expectation says; otherwise the problem, for a person: "does not exist",
// "is not a folder", "is not a file" or "cannot be read (the system's reason)".
std::string pathProblem(const std::string& path, PathExpectation expectation);

} // namespace platform
