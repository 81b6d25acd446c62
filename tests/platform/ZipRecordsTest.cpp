// The ZIP record layouts at the edges where the ZIP64 forms begin: sizes, offsets and counts.
#include "platform/ZipRecords.h"

#include <gtest/gtest.h>

namespace {

using platform::ZipEntryKind;
using platform::ZipEntryRecord;
using platform::ZipSizes;

uint16_t word16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t word32(const std::string& bytes, size_t at) {
    return word16(bytes, at) | static_cast<uint32_t>(word16(bytes, at + 2)) << 16;
}

uint64_t word64(const std::string& bytes, size_t at) {
    return word32(bytes, at) | static_cast<uint64_t>(word32(bytes, at + 4)) << 32;
}

constexpr uint32_t FULL = 0xFFFFFFFFU;

ZipEntryRecord fileEntry(uint64_t size, uint64_t offset) {
    ZipEntryRecord entry;
    entry.name = "a/b.txt";
    entry.sizes = platform::zipSizesFor(size);
    entry.size = size;
    entry.compressedSize = size;
    entry.localHeaderOffset = offset;
    entry.crc = 0x12345678;
    return entry;
}

TEST(ZipRecords, CentralRecordsTakeTheZip64FormOnlyForTheValuesThatNeedIt) {
    struct Case {
        uint64_t size;
        uint64_t offset;
        uint32_t sizeField;   // what the record's own size fields hold
        uint32_t offsetField; // and its offset field
        uint16_t extraLength; // the ZIP64 extra field's data, 0 for none
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {platform::ZIP64_ENTRY_SIZE - 1, 0xFFFFFFFEULL, 0xFEFFFFFFU, 0xFFFFFFFEU, 0},
        {platform::ZIP64_ENTRY_SIZE, 0, FULL, 0, 16},
        {0x100000000ULL, 0, FULL, 0, 16},
        {5, 0xFFFFFFFFULL, 5, FULL, 8},
        {5, 0x123456789ULL, 5, FULL, 8},
        {0x200000000ULL, 0x300000000ULL, FULL, FULL, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " offset " + std::to_string(c.offset));
        const ZipEntryRecord entry = fileEntry(c.size, c.offset);
        std::string record;
        platform::appendCentralRecord(record, entry);
        ASSERT_EQ(word32(record, 0), 0x02014b50U);
        EXPECT_EQ(word16(record, 6), c.extraLength != 0 ? 45 : 20);
        EXPECT_EQ(word16(record, 8), (1 << 3) | (1 << 11)); // descriptor follows, UTF-8 name
        EXPECT_EQ(word32(record, 16), 0x12345678U);
        EXPECT_EQ(word32(record, 20), c.sizeField);
        EXPECT_EQ(word32(record, 24), c.sizeField);
        EXPECT_EQ(word32(record, 42), c.offsetField);
        EXPECT_EQ(record.substr(46, entry.name.size()), entry.name);
        const size_t extra = 46 + entry.name.size();
        ASSERT_EQ(record.size(), extra + (c.extraLength != 0 ? 4U + c.extraLength : 0U));
        if (c.extraLength == 0)
            continue;
        EXPECT_EQ(word16(record, extra), 1);
        EXPECT_EQ(word16(record, extra + 2), c.extraLength);
        size_t at = extra + 4;
        if (c.sizeField == FULL) {
            EXPECT_EQ(word64(record, at), c.size);
            EXPECT_EQ(word64(record, at + 8), c.size);
            at += 16;
        }
        if (c.offsetField == FULL) {
            EXPECT_EQ(word64(record, at), c.offset);
        }
    }
}

TEST(ZipRecords, AWideEntryHasEightByteSizesInItsLocalHeaderAndDescriptor) {
    for (uint64_t size : {uint64_t{100}, uint64_t{platform::ZIP64_ENTRY_SIZE}, uint64_t{0x123456789ULL}}) {
        SCOPED_TRACE(size);
        const ZipEntryRecord entry = fileEntry(size, 0);
        const bool wide = entry.sizes == ZipSizes::Wide;
        std::string header;
        platform::appendLocalHeader(header, entry);
        ASSERT_EQ(word32(header, 0), 0x04034b50U);
        EXPECT_EQ(word16(header, 6), (1 << 3) | (1 << 11));
        EXPECT_EQ(word32(header, 14), 0U); // the CRC comes in the descriptor
        EXPECT_EQ(word32(header, 18), wide ? FULL : 0U);
        EXPECT_EQ(word32(header, 22), wide ? FULL : 0U);
        EXPECT_EQ(word16(header, 28), wide ? 20 : 0);
        EXPECT_EQ(header.size(), 30 + entry.name.size() + (wide ? 20 : 0));

        std::string descriptor;
        platform::appendDataDescriptor(descriptor, entry);
        ASSERT_EQ(descriptor.size(), wide ? 24U : 16U);
        EXPECT_EQ(word32(descriptor, 0), 0x08074b50U);
        EXPECT_EQ(word32(descriptor, 4), 0x12345678U);
        EXPECT_EQ(wide ? word64(descriptor, 16) : word32(descriptor, 12), size);
    }
}

TEST(ZipRecords, AFolderHasNoDescriptorAndItsModeMarksItAFolder) {
    ZipEntryRecord folder;
    folder.name = "empty/";
    folder.kind = ZipEntryKind::Folder;
    std::string header;
    platform::appendLocalHeader(header, folder);
    EXPECT_EQ(word16(header, 6), 1 << 11);
    std::string record;
    platform::appendCentralRecord(record, folder);
    EXPECT_EQ(word32(record, 38), (040755U << 16) | 0x10U);
}

TEST(ZipRecords, TheEndRecordsTakeTheZip64FormFromTheFirstValueThatDoesNotFit) {
    struct Case {
        uint64_t count;
        uint64_t offset;
        uint64_t size;
        bool zip64;
    };
    const Case cases[] = {
        {0, 0, 0, false},        {65534, 0xFFFFFFFEULL, 0x1000, false}, {65535, 100, 100, true},
        {70000, 100, 100, true}, {1, 0xFFFFFFFFULL, 100, true},         {1, 100, 0xFFFFFFFFULL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.offset) + " " + std::to_string(c.size));
        std::string end;
        platform::appendEndRecords(end, c.count, c.offset, c.size);
        const size_t classic = c.zip64 ? 56 + 20 : 0;
        ASSERT_EQ(end.size(), classic + 22);
        if (c.zip64) {
            EXPECT_EQ(word32(end, 0), 0x06064b50U);
            EXPECT_EQ(word64(end, 4), 44U);
            EXPECT_EQ(word64(end, 24), c.count);
            EXPECT_EQ(word64(end, 40), c.size);
            EXPECT_EQ(word64(end, 48), c.offset);
            EXPECT_EQ(word32(end, 56), 0x07064b50U);
            EXPECT_EQ(word64(end, 64), c.offset + c.size); // where the ZIP64 end record lies
            EXPECT_EQ(word32(end, 72), 1U);
        }
        EXPECT_EQ(word32(end, classic), 0x06054b50U);
        EXPECT_EQ(word16(end, classic + 10), c.count >= 65535 ? 65535 : c.count);
        EXPECT_EQ(word32(end, classic + 12), c.size >= FULL ? FULL : c.size);
        EXPECT_EQ(word32(end, classic + 16), c.offset >= FULL ? FULL : c.offset);
    }
}

TEST(ZipRecords, DosTimesHoldTheCalendarFieldsAndStartIn1980) {
    EXPECT_EQ(platform::dosDateTimeOf(2024, 2, 29, 13, 45, 59),
              (44U << 25 | 2U << 21 | 29U << 16) | (13U << 11 | 45U << 5 | 29U));
    EXPECT_EQ(platform::dosDateTimeOf(1970, 1, 1, 0, 0, 0), (1U << 21 | 1U << 16));
    EXPECT_EQ(platform::dosDateTimeOf(1980, 1, 1, 0, 0, 1), (1U << 21 | 1U << 16));
}

} // namespace
