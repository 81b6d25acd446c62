// A ZIP archive written while it is made, its bytes handed to a sink as they are ready.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class ZipCompression { Store, Deflate };

// Receives the archive's bytes in order; returns false to stop the archive (the peer is gone).
class ZipSink {
  public:
    virtual ~ZipSink() = default;
    virtual bool write(const void* data, size_t size) = 0;
};

// Entry names are UTF-8 with '/' between names and are marked as UTF-8 in the archive. Sizes
// beyond 4 GiB and more than 65,535 entries use the ZIP64 extensions. Memory stays the same
// whatever the sizes: nothing is kept but the central directory's records.
class ZipWriter {
  public:
    // sink must outlive the writer.
    ZipWriter(ZipSink& sink, ZipCompression compression);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder entry ("name/"); modifiedSeconds since 1970.
    Result<void> addFolder(const std::string& name, int64_t modifiedSeconds);
    // Starts a file entry of exactly size bytes: writeData must then give all of them before
    // the next entry or finish.
    Result<void> beginFile(const std::string& name, int64_t size, int64_t modifiedSeconds);
    Result<void> writeData(const void* data, size_t size);
    // Writes the central directory and the end records. Nothing can be added afterwards.
    Result<void> finish();

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform
