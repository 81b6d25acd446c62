// Where the program finds its own files: beside itself in a build tree, under lib/ and share/ in an
// installed tree.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ProgramFiles {
    Modules,  // the program's modules and libquodra.so; installed in ../lib/kelvane
    WebFiles, // the start page, the client package and other web files; installed in ../share/kelvane
};

// The folders to look in, in order: the program's own folder, then the installed place of that kind
// of file beside the program's folder (bin/../lib/kelvane, bin/../share/kelvane). Without trailing
// slashes; empty when the program's own file name cannot be found.
std::vector<std::string> programFileFolders(ProgramFiles kind);

// The first of those folders that holds an entry of this name; empty when none does.
std::string findProgramFile(ProgramFiles kind, const std::string& name);

} // namespace platform
