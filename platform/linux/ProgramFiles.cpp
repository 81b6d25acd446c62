// The program's file folders, from the program's own folder.
#include "platform/ProgramFiles.h"

#include "platform/ProgramFolder.h"

#include <sys/stat.h>

namespace platform {

namespace {

// The running program's folder without its trailing slash; empty when it cannot be found.
std::string programFolderWithoutSlash() {
    std::string folder = programFolder();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The folder that holds folder, written out rather than with "..", so that a check that a file lies
// inside it compares like with like.
std::string parentOf(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

} // namespace

std::vector<std::string> programFileFolders(ProgramFiles kind) {
    const std::string own = programFolderWithoutSlash();
    if (own.empty())
        return {};
    std::string installed = parentOf(own);
    if (installed != "/")
        installed += '/';
    installed += kind == ProgramFiles::Modules ? "lib/kelvane" : "share/kelvane";
    return {own, installed};
}

std::string findProgramFile(ProgramFiles kind, const std::string& name) {
    for (const std::string& folder : programFileFolders(kind)) {
        struct stat status {};
        if (::stat((folder + '/' + name).c_str(), &status) == 0)
            return folder;
    }
    return {};
}

} // namespace platform
