// Run-time library loading with dlopen, from the program's folder first.
#include "platform/LibraryLoader.h"

#include "platform/ProgramFiles.h"
#include "platform/linux/LibraryEntry.h"
#include "platform/linux/SystemError.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace platform {

namespace {

Result<LibraryHandle> open(const std::string& fileName) {
    errno = 0;
    if (LibraryHandle library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL))
        return library;
    return errorOf("dlopen", errno != 0 ? errno : ENOENT);
}

} // namespace

Result<LibraryHandle> loadLibrary(const char* fileName, LibrarySearch search) {
    if (!fileName || !*fileName)
        return errorOf("dlopen", EINVAL);
    // A bare name is looked for beside the program first, as the device's loader does, then where
    // an installed tree keeps the program's libraries.
    if (!std::strchr(fileName, '/')) {
        Result<LibraryHandle> found = errorOf("dlopen", ENOENT);
        for (const std::string& folder : programFileFolders(ProgramFiles::Modules)) {
            found = open(folder + '/' + fileName);
            if (found)
                return found;
        }
        if (search == LibrarySearch::ProgramFolderOnly)
            return found;
    }
    return open(fileName);
}

LibraryEntry findLibraryEntry(LibraryHandle library, const char* name) {
    LibraryEntry entry = nullptr;
    if (name != nullptr)
        findEntry(library, name, entry);
    return entry;
}

void releaseLibrary(LibraryHandle library) {
    if (library)
        dlclose(library);
}

} // namespace platform
