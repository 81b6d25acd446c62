// Run-time library loading with dlopen, from the program's folder first.
#include "platform/LibraryLoader.h"

#include "platform/ProgramFiles.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace platform {

LibraryHandle loadLibrary(const char* fileName, LibrarySearch search) {
    if (!fileName || !*fileName)
        return nullptr;
    // A bare name is looked for beside the program first, as the device's loader does, then where
    // an installed tree keeps the program's libraries.
    if (!std::strchr(fileName, '/')) {
        for (const std::string& folder : programFileFolders(ProgramFiles::Modules))
            if (LibraryHandle library = dlopen((folder + '/' + fileName).c_str(), RTLD_NOW | RTLD_LOCAL))
                return library;
        if (search == LibrarySearch::ProgramFolderOnly)
            return nullptr;
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

LibraryEntry findLibraryEntry(LibraryHandle library, const char* name) {
    if (!library || !name)
        return nullptr;
    void* address = dlsym(library, name);
    LibraryEntry entry = nullptr;
    static_assert(sizeof entry == sizeof address);
    std::memcpy(&entry, &address, sizeof entry); // POSIX guarantees object and function pointers convert
    return entry;
}

void releaseLibrary(LibraryHandle library) {
    if (library)
        dlclose(library);
}

} // namespace platform
