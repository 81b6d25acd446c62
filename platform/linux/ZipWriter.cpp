// ZipWriter: the records of ZipRecords around each entry's data. A stored file's bytes are read into
// the buffer that goes to the sink, and the CRC is taken there, from the very bytes sent, while they
// are still in the processor's cache: faster on loopback than reading them for the CRC and then
// sending them again from the file with sendfile, and a file changed in between cannot make the
// CRC wrong. (Mapping the file instead would kill the server with SIGBUS when the file shrinks.)
// libdeflate (whose CRC uses the processor's carry-less multiply, many times faster than zlib's)
// and zlib (for Deflate) are loaded at the first archive rather than at start: every server would
// otherwise carry their pages, and most never archive anything.
#include "platform/ZipWriter.h"

#include "platform/ZipRecords.h"
#include "platform/linux/LibraryEntry.h"
#include "platform/linux/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

namespace platform {

namespace {

// Archive bytes gathered before they go to the sink: records, stored data, deflated data. Small
// enough to stay in the processor's cache between the read, the CRC and the send; large enough
// that the calls cost little.
constexpr size_t OUT_BUFFER_SIZE = 256 * 1024;
// The piece of a file read and deflated at a time.
constexpr size_t CHUNK_SIZE = 256 * 1024;
// zlib's raw deflate stream (no zlib header), as ZIP holds it, at zlib's default level.
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;
constexpr int DEFLATE_MEMORY_LEVEL = 8;

// Null when libdeflate cannot be loaded. The library stays loaded for the life of the process.
decltype(&libdeflate_crc32) crcFunction() {
    static const decltype(&libdeflate_crc32) function = [] {
        decltype(&libdeflate_crc32) found = nullptr;
        void* handle = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr || !findEntry(handle, "libdeflate_crc32", found))
            return decltype(&libdeflate_crc32)(nullptr);
        return found;
    }();
    return function;
}

struct ZlibLibrary {
    decltype(&deflateInit2_) init = nullptr;
    decltype(&deflate) compress = nullptr;
    decltype(&deflateReset) reset = nullptr;
    decltype(&deflateEnd) end = nullptr;
    bool loaded = false;
};

// Null when zlib cannot be loaded; loaded the first time a deflated archive is asked for.
const ZlibLibrary* zlibLibrary() {
    static const ZlibLibrary library = [] {
        ZlibLibrary found;
        void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return found;
        found.loaded =
            findEntry(handle, "deflateInit2_", found.init) && findEntry(handle, "deflate", found.compress) &&
            findEntry(handle, "deflateReset", found.reset) && findEntry(handle, "deflateEnd", found.end);
        return found;
    }();
    return library.loaded ? &library : nullptr;
}

uint32_t dosDateTimeOfSeconds(int64_t seconds) {
    const time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr)
        return dosDateTimeOf(1980, 1, 1, 0, 0, 0);
    return dosDateTimeOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec);
}

// Where an entry's bytes come from: an open file read from its start, or bytes in memory.
struct EntrySource {
    FileHandle file = INVALID_FILE_HANDLE;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;

    // Up to want bytes at offset into target: fewer when the file ends or fails there.
    size_t read(uint8_t* target, size_t want, uint64_t offset) const {
        if (bytes != nullptr) {
            std::memcpy(target, bytes + offset, want);
            return want;
        }
        size_t got = 0;
        while (got < want) {
            ssize_t count = ::pread(file, target + got, want - got, static_cast<off_t>(offset + got));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            got += static_cast<size_t>(count);
        }
        return got;
    }
};

Error sinkClosed() {
    return errorOf("send", EPIPE);
}

} // namespace

struct ZipWriter::State {
    ZipSink& sink;
    ZipCompression compression;
    decltype(&libdeflate_crc32) crc32 = crcFunction();
    const ZlibLibrary* zlib = nullptr;
    z_stream stream{};
    bool streamReady = false;
    std::unique_ptr<uint8_t[]> out = std::make_unique<uint8_t[]>(OUT_BUFFER_SIZE);
    // Only deflated entries read into a piece of their own.
    std::unique_ptr<uint8_t[]> chunk;
    size_t outLength = 0;
    // Bytes given to the sink so far; with outLength, where the next byte of the archive lies.
    uint64_t handedOver = 0;
    std::string records;
    std::string centralDirectory;
    uint64_t entryCount = 0;
    bool failed = false;
    bool finished = false;

    State(ZipSink& target, ZipCompression wanted) : sink(target), compression(wanted) {}

    uint64_t position() const { return handedOver + outLength; }

    bool usable() const {
        return !failed && !finished && crc32 != nullptr &&
               (compression == ZipCompression::Store || streamReady);
    }

    bool flush() {
        if (outLength == 0)
            return true;
        const bool sent = sink.write(out.get(), outLength);
        handedOver += outLength;
        outLength = 0;
        failed = failed || !sent;
        return sent;
    }

    bool put(const void* data, size_t size) {
        if (size > OUT_BUFFER_SIZE - outLength && !flush())
            return false;
        if (size > OUT_BUFFER_SIZE) {
            handedOver += size;
            failed = !sink.write(data, size);
            return !failed;
        }
        std::memcpy(out.get() + outLength, data, size);
        outLength += size;
        return true;
    }

    bool putRecords() { return put(records.data(), records.size()); }

    // The entry's bytes as they are, read straight into the gathered bytes: the CRC is taken there
    // while they are still in the processor's cache, and they leave with the records around them
    // in one send. False when the sink failed.
    bool writeStored(const EntrySource& source, uint32_t& crc, bool& endedEarly) {
        for (uint64_t offset = 0; offset < source.size;) {
            if (outLength == OUT_BUFFER_SIZE && !flush())
                return false;
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(source.size - offset, OUT_BUFFER_SIZE - outLength));
            uint8_t* target = out.get() + outLength;
            const size_t got = endedEarly ? 0 : source.read(target, want, offset);
            if (got < want) {
                std::memset(target + got, 0, want - got);
                endedEarly = true;
            }
            crc = static_cast<uint32_t>(crc32(crc, target, want));
            outLength += want;
            offset += want;
        }
        return true;
    }

    // The entry's bytes as one raw deflate stream; false when the sink or zlib failed.
    bool writeDeflated(const EntrySource& source, uint32_t& crc, bool& endedEarly) {
        zlib->reset(&stream);
        uint64_t offset = 0;
        do {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(source.size - offset, CHUNK_SIZE));
            const size_t got = endedEarly ? 0 : source.read(chunk.get(), want, offset);
            if (got < want) {
                std::memset(chunk.get() + got, 0, want - got);
                endedEarly = true;
            }
            crc = static_cast<uint32_t>(crc32(crc, chunk.get(), want));
            offset += want;
            const int mode = offset == source.size ? Z_FINISH : Z_NO_FLUSH;
            stream.next_in = chunk.get();
            stream.avail_in = static_cast<uInt>(want);
            for (;;) {
                if (outLength == OUT_BUFFER_SIZE && !flush())
                    return false;
                stream.next_out = out.get() + outLength;
                stream.avail_out = static_cast<uInt>(OUT_BUFFER_SIZE - outLength);
                const int result = zlib->compress(&stream, mode);
                outLength = OUT_BUFFER_SIZE - stream.avail_out;
                if (result == Z_STREAM_END)
                    break;
                if (result != Z_OK && result != Z_BUF_ERROR) {
                    failed = true;
                    return false;
                }
                // Without Z_FINISH, zlib keeps what it has not written yet for the next piece.
                if (mode == Z_NO_FLUSH && stream.avail_in == 0 && stream.avail_out != 0)
                    break;
            }
        } while (offset < source.size);
        return true;
    }

    Result<ZipFileRead> addEntry(const std::string& name, const EntrySource& source,
                                 int64_t modifiedSeconds) {
        if (!usable())
            return errorOf("zip", failed ? EPIPE : ENOENT);
        ZipEntryRecord entry;
        entry.name = name;
        entry.method = compression == ZipCompression::Deflate ? ZipMethod::Deflated : ZipMethod::Stored;
        entry.sizes = zipSizesFor(source.size);
        entry.dosDateTime = dosDateTimeOfSeconds(modifiedSeconds);
        entry.localHeaderOffset = position();
        records.clear();
        appendLocalHeader(records, entry);
        if (!putRecords())
            return sinkClosed();
        const uint64_t dataStart = position();
        bool endedEarly = false;
        const bool written = compression == ZipCompression::Deflate
                                 ? writeDeflated(source, entry.crc, endedEarly)
                                 : writeStored(source, entry.crc, endedEarly);
        if (!written)
            return sinkClosed();
        entry.size = source.size;
        entry.compressedSize = position() - dataStart;
        records.clear();
        appendDataDescriptor(records, entry);
        if (!putRecords())
            return sinkClosed();
        appendCentralRecord(centralDirectory, entry);
        ++entryCount;
        return endedEarly ? ZipFileRead::EndedEarly : ZipFileRead::Whole;
    }
};

ZipWriter::ZipWriter(ZipSink& sink, ZipCompression compression)
    : state(std::make_unique<State>(sink, compression)) {
    if (compression != ZipCompression::Deflate)
        return;
    state->zlib = zlibLibrary();
    state->chunk = std::make_unique<uint8_t[]>(CHUNK_SIZE);
    if (state->zlib != nullptr)
        state->streamReady =
            state->zlib->init(&state->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, RAW_DEFLATE_WINDOW_BITS,
                              DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream))) == Z_OK;
}

ZipWriter::~ZipWriter() {
    // An archive not finished is dropped without its end records: the client sees it cut.
    if (state->streamReady)
        state->zlib->end(&state->stream);
}

Result<void> ZipWriter::addFolder(const std::string& name, int64_t modifiedSeconds) {
    if (!state->usable())
        return errorOf("zip", state->failed ? EPIPE : ENOENT);
    ZipEntryRecord entry;
    entry.name = name + "/";
    entry.kind = ZipEntryKind::Folder;
    entry.dosDateTime = dosDateTimeOfSeconds(modifiedSeconds);
    entry.localHeaderOffset = state->position();
    state->records.clear();
    appendLocalHeader(state->records, entry);
    if (!state->putRecords())
        return sinkClosed();
    appendCentralRecord(state->centralDirectory, entry);
    ++state->entryCount;
    return {};
}

Result<ZipFileRead> ZipWriter::addFile(const std::string& name, FileHandle file, int64_t size,
                                       int64_t modifiedSeconds) {
    EntrySource source;
    source.file = file;
    source.size = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    return state->addEntry(name, source, modifiedSeconds);
}

Result<void> ZipWriter::addBytes(const std::string& name, const void* data, size_t size,
                                 int64_t modifiedSeconds) {
    EntrySource source;
    source.bytes = static_cast<const uint8_t*>(data);
    source.size = size;
    Result<ZipFileRead> added = state->addEntry(name, source, modifiedSeconds);
    if (!added)
        return added.error();
    return {};
}

Result<void> ZipWriter::finish() {
    if (!state->usable())
        return errorOf("zip", state->failed ? EPIPE : ENOENT);
    const uint64_t directoryOffset = state->position();
    if (!state->put(state->centralDirectory.data(), state->centralDirectory.size()))
        return sinkClosed();
    state->records.clear();
    appendEndRecords(state->records, state->entryCount, directoryOffset, state->centralDirectory.size());
    if (!state->putRecords() || !state->flush())
        return sinkClosed();
    state->finished = true;
    return {};
}

} // namespace platform
