// A ZIP archive written while it is made, its bytes handed to a sink as they are ready.
#pragma once

#include "platform/File.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class ZipCompression { Store, Deflate };

// Receives the archive's bytes in order.
class ZipSink {
  public:
    virtual ~ZipSink() = default;
    // Returns false to stop the archive (the peer is gone).
    virtual bool write(const void* data, size_t size) = 0;
};

// How much of a file's bytes an entry holds.
enum class ZipFileRead {
    Whole,
    // The file ended early or could not be read any further: the entry is filled up with zero bytes.
    EndedEarly,
};

// Entry names are UTF-8 with '/' between names and are marked as UTF-8 in the archive. Sizes
// beyond 4 GiB and more than 65,535 entries use the ZIP64 extensions. Memory stays the same
// whatever the sizes: nothing is kept but the central directory's records. The CRC (and the zlib
// of Deflate) are loaded at the first writer rather than at start, so that a server that never
// archives does not carry them.
class ZipWriter {
  public:
    // sink must outlive the writer.
    ZipWriter(ZipSink& sink, ZipCompression compression);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder entry ("name/"); modifiedSeconds since 1970.
    Result<void> addFolder(const std::string& name, int64_t modifiedSeconds);
    // A file entry of exactly size bytes, the file's own from its start.
    Result<ZipFileRead> addFile(const std::string& name, FileHandle file, int64_t size,
                                int64_t modifiedSeconds);
    // A file entry holding these bytes.
    Result<void> addBytes(const std::string& name, const void* data, size_t size, int64_t modifiedSeconds);
    // Writes the central directory and the end records. Nothing can be added afterwards.
    Result<void> finish();

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform
