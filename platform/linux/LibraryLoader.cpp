// Run-time library loading with dlopen, from the program's folder first.
#include "platform/LibraryLoader.h"

#include "platform/ProgramFolder.h"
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
    // A bare name is looked for beside the program first, as the handheld's loader does.
    if (!std::strchr(fileName, '/')) {
        const std::string folder = programFolder();
        Result<LibraryHandle> beside =
            folder.empty() ? Result<LibraryHandle>(errorOf("dlopen", ENOENT)) : open(folder + fileName);
        if (beside || search == LibrarySearch::ProgramFolderOnly)
            return beside;
    }
    return open(fileName);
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
