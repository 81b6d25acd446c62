// ZipWriter over libarchive's ZIP writer, with callbacks that hand each block to the sink.
// libarchive (and the ICU and libxml2 that it brings in) is loaded at the first archive rather than
// at start: mapping and relocating them costs every server about 1.5 MiB of resident memory, most
// of which never archives anything.
#include "platform/ZipWriter.h"

#include "platform/linux/SystemError.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <dlfcn.h>

namespace platform {

namespace {

// The library's entries that the writer calls, looked up by name once.
struct ArchiveLibrary {
    decltype(&archive_write_new) writeNew = nullptr;
    decltype(&archive_write_set_format_zip) setFormatZip = nullptr;
    decltype(&archive_write_set_options) setOptions = nullptr;
    decltype(&archive_write_set_bytes_per_block) setBytesPerBlock = nullptr;
    decltype(&archive_write_set_bytes_in_last_block) setBytesInLastBlock = nullptr;
    decltype(&archive_write_open2) open = nullptr;
    decltype(&archive_write_header) writeHeader = nullptr;
    decltype(&archive_write_data) writeData = nullptr;
    decltype(&archive_write_close) close = nullptr;
    decltype(&archive_write_fail) fail = nullptr;
    decltype(&archive_write_free) free = nullptr;
    decltype(&archive_entry_new) entryNew = nullptr;
    decltype(&archive_entry_free) entryFree = nullptr;
    decltype(&archive_entry_clear) entryClear = nullptr;
    decltype(&archive_entry_set_pathname_utf8) entrySetPathname = nullptr;
    decltype(&archive_entry_set_filetype) entrySetFiletype = nullptr;
    decltype(&archive_entry_set_perm) entrySetPerm = nullptr;
    decltype(&archive_entry_set_size) entrySetSize = nullptr;
    decltype(&archive_entry_set_mtime) entrySetMtime = nullptr;
    bool loaded = false;
};

template <typename Entry>
bool lookUp(void* library, const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(dlsym(library, name));
    return entry != nullptr;
}

// Null when the library cannot be loaded or lacks an entry; then no archive can be written. The
// library stays loaded for the life of the process.
const ArchiveLibrary* archiveLibrary() {
    static const ArchiveLibrary library = [] {
        ArchiveLibrary found;
        void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return found;
        found.loaded = lookUp(handle, "archive_write_new", found.writeNew) &&
                       lookUp(handle, "archive_write_set_format_zip", found.setFormatZip) &&
                       lookUp(handle, "archive_write_set_options", found.setOptions) &&
                       lookUp(handle, "archive_write_set_bytes_per_block", found.setBytesPerBlock) &&
                       lookUp(handle, "archive_write_set_bytes_in_last_block", found.setBytesInLastBlock) &&
                       lookUp(handle, "archive_write_open2", found.open) &&
                       lookUp(handle, "archive_write_header", found.writeHeader) &&
                       lookUp(handle, "archive_write_data", found.writeData) &&
                       lookUp(handle, "archive_write_close", found.close) &&
                       lookUp(handle, "archive_write_fail", found.fail) &&
                       lookUp(handle, "archive_write_free", found.free) &&
                       lookUp(handle, "archive_entry_new", found.entryNew) &&
                       lookUp(handle, "archive_entry_free", found.entryFree) &&
                       lookUp(handle, "archive_entry_clear", found.entryClear) &&
                       lookUp(handle, "archive_entry_set_pathname_utf8", found.entrySetPathname) &&
                       lookUp(handle, "archive_entry_set_filetype", found.entrySetFiletype) &&
                       lookUp(handle, "archive_entry_set_perm", found.entrySetPerm) &&
                       lookUp(handle, "archive_entry_set_size", found.entrySetSize) &&
                       lookUp(handle, "archive_entry_set_mtime", found.entrySetMtime);
        return found;
    }();
    return library.loaded ? &library : nullptr;
}

// The blocks the sink receives; the last one is not padded.
constexpr int BLOCK_SIZE = 64 * 1024;

la_ssize_t writeToSink(struct archive*, void* clientData, const void* buffer, size_t length) {
    auto* sink = static_cast<ZipSink*>(clientData);
    return sink->write(buffer, length) ? static_cast<la_ssize_t>(length) : -1;
}

Result<void> archiveResult(int status, const char* call) {
    if (status == ARCHIVE_OK || status == ARCHIVE_WARN)
        return {};
    return errorOf(call, EIO);
}

} // namespace

struct ZipWriter::State {
    const ArchiveLibrary* library = archiveLibrary();
    struct archive* writer = nullptr;
    struct archive_entry* entry = nullptr;
    bool opened = false;
    bool finished = false;
};

ZipWriter::ZipWriter(ZipSink& sink, ZipCompression compression) : state(std::make_unique<State>()) {
    const ArchiveLibrary* library = state->library;
    if (library == nullptr)
        return;
    state->writer = library->writeNew();
    state->entry = library->entryNew();
    if (state->writer == nullptr || state->entry == nullptr)
        return;
    library->setFormatZip(state->writer);
    library->setOptions(state->writer, compression == ZipCompression::Deflate ? "zip:compression=deflate"
                                                                              : "zip:compression=store");
    // Names are given as UTF-8 and flagged so, whatever the program's locale.
    library->setOptions(state->writer, "zip:hdrcharset=UTF-8");
    library->setBytesPerBlock(state->writer, BLOCK_SIZE);
    library->setBytesInLastBlock(state->writer, 1);
    state->opened = library->open(state->writer, &sink, nullptr, writeToSink, nullptr, nullptr) == ARCHIVE_OK;
}

ZipWriter::~ZipWriter() {
    const ArchiveLibrary* library = state->library;
    if (state->entry != nullptr)
        library->entryFree(state->entry);
    if (state->writer != nullptr) {
        // An archive not finished is dropped without its end records: the client sees it cut.
        if (!state->finished)
            library->fail(state->writer);
        library->free(state->writer);
    }
}

Result<void> ZipWriter::addFolder(const std::string& name, int64_t modifiedSeconds) {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    state->library->entryClear(state->entry);
    state->library->entrySetPathname(state->entry, (name + "/").c_str());
    state->library->entrySetFiletype(state->entry, AE_IFDIR);
    state->library->entrySetPerm(state->entry, 0755);
    state->library->entrySetMtime(state->entry, static_cast<time_t>(modifiedSeconds), 0);
    return archiveResult(state->library->writeHeader(state->writer, state->entry), "archive_write_header");
}

Result<void> ZipWriter::beginFile(const std::string& name, int64_t size, int64_t modifiedSeconds) {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    state->library->entryClear(state->entry);
    state->library->entrySetPathname(state->entry, name.c_str());
    state->library->entrySetFiletype(state->entry, AE_IFREG);
    state->library->entrySetPerm(state->entry, 0644);
    state->library->entrySetSize(state->entry, static_cast<la_int64_t>(size));
    state->library->entrySetMtime(state->entry, static_cast<time_t>(modifiedSeconds), 0);
    return archiveResult(state->library->writeHeader(state->writer, state->entry), "archive_write_header");
}

Result<void> ZipWriter::writeData(const void* data, size_t size) {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    la_ssize_t written = state->library->writeData(state->writer, data, size);
    if (written < 0 || static_cast<size_t>(written) != size)
        return errorOf("archive_write_data", EIO);
    return {};
}

Result<void> ZipWriter::finish() {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    state->finished = true;
    return archiveResult(state->library->close(state->writer), "archive_write_close");
}

} // namespace platform
