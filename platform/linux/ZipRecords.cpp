// The ZIP record layouts, all numbers little-endian.
#include "platform/ZipRecords.h"

namespace platform {

namespace {

constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr uint32_t DATA_DESCRIPTOR_SIGNATURE = 0x08074b50;
constexpr uint32_t CENTRAL_RECORD_SIGNATURE = 0x02014b50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;

// Version 2.0 reads plain entries, 4.5 the ZIP64 forms.
constexpr uint16_t VERSION_PLAIN = 20;
constexpr uint16_t VERSION_ZIP64 = 45;
// Made on Unix (high byte 3), so that readers take the mode from the external attributes.
constexpr uint16_t VERSION_MADE_BY = (3 << 8) | 63;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 1 << 3;
constexpr uint16_t FLAG_UTF8_NAME = 1 << 11;
constexpr uint32_t UNIX_FILE_MODE = 0100644;
constexpr uint32_t UNIX_FOLDER_MODE = 040755;
constexpr uint32_t DOS_FOLDER_ATTRIBUTE = 0x10;

constexpr uint32_t NARROW_LIMIT = 0xFFFFFFFFU;
constexpr uint16_t COUNT_LIMIT = 0xFFFF;

void put16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value & 0xFFFFFFFFU));
    put32(out, static_cast<uint32_t>(value >> 32));
}

uint32_t narrowOrMarker(uint64_t value) {
    return value >= NARROW_LIMIT ? NARROW_LIMIT : static_cast<uint32_t>(value);
}

uint16_t flagsOf(const ZipEntryRecord& entry) {
    return entry.kind == ZipEntryKind::File ? FLAG_DATA_DESCRIPTOR | FLAG_UTF8_NAME : FLAG_UTF8_NAME;
}

uint16_t nameLengthOf(const ZipEntryRecord& entry) {
    // Names longer than the field are cut (the callers' names are far shorter: paths have a limit).
    return static_cast<uint16_t>(entry.name.size() > COUNT_LIMIT ? COUNT_LIMIT : entry.name.size());
}

} // namespace

ZipSizes zipSizesFor(uint64_t size) {
    return size >= ZIP64_ENTRY_SIZE ? ZipSizes::Wide : ZipSizes::Narrow;
}

uint32_t dosDateTimeOf(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980)
        return (1U << 5 | 1U) << 16;
    if (year > 2107)
        year = 2107;
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

void appendLocalHeader(std::string& out, const ZipEntryRecord& entry) {
    const bool wide = entry.sizes == ZipSizes::Wide;
    put32(out, LOCAL_HEADER_SIGNATURE);
    put16(out, wide ? VERSION_ZIP64 : VERSION_PLAIN);
    put16(out, flagsOf(entry));
    put16(out, static_cast<uint16_t>(entry.method));
    put32(out, entry.dosDateTime);
    // The CRC and sizes of a file follow its data, in the descriptor; a folder has none.
    put32(out, 0);
    put32(out, wide ? NARROW_LIMIT : 0);
    put32(out, wide ? NARROW_LIMIT : 0);
    put16(out, nameLengthOf(entry));
    put16(out, wide ? 20 : 0);
    out.append(entry.name, 0, nameLengthOf(entry));
    if (wide) {
        // Tells readers that the descriptor's sizes have 8 bytes; the values are in the descriptor.
        put16(out, ZIP64_EXTRA_ID);
        put16(out, 16);
        put64(out, 0);
        put64(out, 0);
    }
}

void appendDataDescriptor(std::string& out, const ZipEntryRecord& entry) {
    put32(out, DATA_DESCRIPTOR_SIGNATURE);
    put32(out, entry.crc);
    if (entry.sizes == ZipSizes::Wide) {
        put64(out, entry.compressedSize);
        put64(out, entry.size);
    } else {
        put32(out, static_cast<uint32_t>(entry.compressedSize));
        put32(out, static_cast<uint32_t>(entry.size));
    }
}

void appendCentralRecord(std::string& out, const ZipEntryRecord& entry) {
    // The ZIP64 extra field holds, in this order, each value whose own field is full.
    const bool wideSizes =
        entry.sizes == ZipSizes::Wide || entry.size >= NARROW_LIMIT || entry.compressedSize >= NARROW_LIMIT;
    const bool wideOffset = entry.localHeaderOffset >= NARROW_LIMIT;
    const uint16_t extraLength = static_cast<uint16_t>((wideSizes ? 16 : 0) + (wideOffset ? 8 : 0));
    const bool folder = entry.kind == ZipEntryKind::Folder;
    put32(out, CENTRAL_RECORD_SIGNATURE);
    put16(out, VERSION_MADE_BY);
    put16(out, extraLength != 0 ? VERSION_ZIP64 : VERSION_PLAIN);
    put16(out, flagsOf(entry));
    put16(out, static_cast<uint16_t>(entry.method));
    put32(out, entry.dosDateTime);
    put32(out, entry.crc);
    put32(out, wideSizes ? NARROW_LIMIT : static_cast<uint32_t>(entry.compressedSize));
    put32(out, wideSizes ? NARROW_LIMIT : static_cast<uint32_t>(entry.size));
    put16(out, nameLengthOf(entry));
    put16(out, extraLength == 0 ? 0 : static_cast<uint16_t>(extraLength + 4));
    put16(out, 0); // comment length
    put16(out, 0); // disk number
    put16(out, 0); // internal attributes
    put32(out, folder ? (UNIX_FOLDER_MODE << 16 | DOS_FOLDER_ATTRIBUTE) : UNIX_FILE_MODE << 16);
    put32(out, narrowOrMarker(entry.localHeaderOffset));
    out.append(entry.name, 0, nameLengthOf(entry));
    if (extraLength != 0) {
        put16(out, ZIP64_EXTRA_ID);
        put16(out, extraLength);
        if (wideSizes) {
            put64(out, entry.size);
            put64(out, entry.compressedSize);
        }
        if (wideOffset)
            put64(out, entry.localHeaderOffset);
    }
}

void appendEndRecords(std::string& out, uint64_t entryCount, uint64_t directoryOffset,
                      uint64_t directorySize) {
    const bool zip64 =
        entryCount >= COUNT_LIMIT || directoryOffset >= NARROW_LIMIT || directorySize >= NARROW_LIMIT;
    if (zip64) {
        const uint64_t zip64EndOffset = directoryOffset + directorySize;
        put32(out, ZIP64_END_SIGNATURE);
        put64(out, 44); // the record's size after this field
        put16(out, VERSION_MADE_BY);
        put16(out, VERSION_ZIP64);
        put32(out, 0); // this disk
        put32(out, 0); // the directory's disk
        put64(out, entryCount);
        put64(out, entryCount);
        put64(out, directorySize);
        put64(out, directoryOffset);
        put32(out, ZIP64_LOCATOR_SIGNATURE);
        put32(out, 0); // the disk of the ZIP64 end record
        put64(out, zip64EndOffset);
        put32(out, 1); // disks in all
    }
    const uint16_t count = entryCount >= COUNT_LIMIT ? COUNT_LIMIT : static_cast<uint16_t>(entryCount);
    put32(out, END_SIGNATURE);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, narrowOrMarker(directorySize));
    put32(out, narrowOrMarker(directoryOffset));
    put16(out, 0); // comment length
}

} // namespace platform
