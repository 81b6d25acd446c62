// The byte layouts of a streamed ZIP archive: local headers, data descriptors, central directory
// records and the end records, with the ZIP64 forms where sizes, offsets or counts need them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class ZipMethod : uint16_t { Stored = 0, Deflated = 8 };
enum class ZipEntryKind { File, Folder };
// Whether an entry's sizes are written in their 8-byte forms; decided before its data, from the
// size its file has when opened.
enum class ZipSizes { Narrow, Wide };

// Sizes from this one up are written in their ZIP64 forms. Below 4 GiB by a margin, so that a
// deflated entry whose data grew a little (incompressible bytes) still fits.
inline constexpr uint64_t ZIP64_ENTRY_SIZE = 0xFF000000ULL;

// What the records say of one entry.
struct ZipEntryRecord {
    std::string name; // UTF-8 with '/' between names; a folder's ends with '/'
    ZipEntryKind kind = ZipEntryKind::File;
    ZipMethod method = ZipMethod::Stored;
    ZipSizes sizes = ZipSizes::Narrow;
    uint32_t dosDateTime = 0; // date in the high 16 bits, time in the low ones
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
};

// Narrow for sizes below ZIP64_ENTRY_SIZE, Wide from there up.
ZipSizes zipSizesFor(uint64_t size);

// The DOS date and time of a moment given as calendar fields; moments before 1980 (the first the
// format can hold) give 1980-01-01 00:00, and seconds are rounded down to even ones.
uint32_t dosDateTimeOf(int year, int month, int day, int hour, int minute, int second);

// Appends the entry's local header. A file's header has the data-descriptor flag, and its CRC
// and sizes are left zero: the descriptor after its data gives them.
void appendLocalHeader(std::string& out, const ZipEntryRecord& entry);
// Appends the data descriptor that follows a file's data (8-byte sizes for a Wide entry).
void appendDataDescriptor(std::string& out, const ZipEntryRecord& entry);
// Appends the entry's record of the central directory.
void appendCentralRecord(std::string& out, const ZipEntryRecord& entry);
// Appends the end of the archive: the ZIP64 end record and its locator when the count, the
// directory's offset or its size do not fit the classic end record, then the classic one.
void appendEndRecords(std::string& out, uint64_t entryCount, uint64_t directoryOffset,
                      uint64_t directorySize);

} // namespace platform
