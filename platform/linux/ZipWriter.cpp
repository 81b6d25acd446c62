// ZipWriter over libarchive's ZIP writer, with callbacks that hand each block to the sink.
#include "platform/ZipWriter.h"

#include "platform/linux/SystemError.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>

namespace platform {

namespace {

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
    struct archive* writer = nullptr;
    struct archive_entry* entry = nullptr;
    bool opened = false;
    bool finished = false;
};

ZipWriter::ZipWriter(ZipSink& sink, ZipCompression compression) : state(std::make_unique<State>()) {
    state->writer = archive_write_new();
    state->entry = archive_entry_new();
    if (state->writer == nullptr || state->entry == nullptr)
        return;
    archive_write_set_format_zip(state->writer);
    archive_write_set_options(state->writer, compression == ZipCompression::Deflate
                                                 ? "zip:compression=deflate"
                                                 : "zip:compression=store");
    // Names are given as UTF-8 and flagged so, whatever the program's locale.
    archive_write_set_options(state->writer, "zip:hdrcharset=UTF-8");
    archive_write_set_bytes_per_block(state->writer, BLOCK_SIZE);
    archive_write_set_bytes_in_last_block(state->writer, 1);
    state->opened =
        archive_write_open2(state->writer, &sink, nullptr, writeToSink, nullptr, nullptr) == ARCHIVE_OK;
}

ZipWriter::~ZipWriter() {
    if (state->entry != nullptr)
        archive_entry_free(state->entry);
    if (state->writer != nullptr) {
        // An archive not finished is dropped without its end records: the client sees it cut.
        if (!state->finished)
            archive_write_fail(state->writer);
        archive_write_free(state->writer);
    }
}

Result<void> ZipWriter::addFolder(const std::string& name, int64_t modifiedSeconds) {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    archive_entry_clear(state->entry);
    archive_entry_set_pathname_utf8(state->entry, (name + "/").c_str());
    archive_entry_set_filetype(state->entry, AE_IFDIR);
    archive_entry_set_perm(state->entry, 0755);
    archive_entry_set_mtime(state->entry, static_cast<time_t>(modifiedSeconds), 0);
    return archiveResult(archive_write_header(state->writer, state->entry), "archive_write_header");
}

Result<void> ZipWriter::beginFile(const std::string& name, int64_t size, int64_t modifiedSeconds) {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    archive_entry_clear(state->entry);
    archive_entry_set_pathname_utf8(state->entry, name.c_str());
    archive_entry_set_filetype(state->entry, AE_IFREG);
    archive_entry_set_perm(state->entry, 0644);
    archive_entry_set_size(state->entry, static_cast<la_int64_t>(size));
    archive_entry_set_mtime(state->entry, static_cast<time_t>(modifiedSeconds), 0);
    return archiveResult(archive_write_header(state->writer, state->entry), "archive_write_header");
}

Result<void> ZipWriter::writeData(const void* data, size_t size) {
    la_ssize_t written = archive_write_data(state->writer, data, size);
    if (written < 0 || static_cast<size_t>(written) != size)
        return errorOf("archive_write_data", EIO);
    return {};
}

Result<void> ZipWriter::finish() {
    if (!state->opened)
        return errorOf("archive_write_open2", EIO);
    state->finished = true;
    return archiveResult(archive_write_close(state->writer), "archive_write_close");
}

} // namespace platform
