// The ZIP writer into a sink in memory, its archives read back by Python's zipfile: stored and
// deflated entries, files larger and smaller than the writer's buffer, files that shrink while they
// are read, and more entries than the classic end record can count.
#include "platform/ZipWriter.h"

#include "tests/support/PatternBytes.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class MemorySink final : public platform::ZipSink {
  public:
    bool write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        ++writes;
        return true;
    }
    std::string bytes;
    int writes = 0;
};

// Python's zipfile checks every entry's CRC and lists "name size method" for each.
std::string readBack(const TemporaryFolder& folder, const std::string& archive) {
    const std::string path = folder.file("archive.zip");
    EXPECT_TRUE(writeTextFile(path, archive));
    const std::string command = "python3 -c 'import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "for i in z.infolist(): print(i.filename, i.file_size, i.compress_type)' " +
                                path + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "python3 could not start";
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    const int status = ::pclose(pipe);
    return status == 0 ? output : "zipfile failed: " + output;
}

std::string contentOf(const TemporaryFolder& folder, const std::string& archive, const std::string& name) {
    const std::string path = folder.file("read.zip");
    EXPECT_TRUE(writeTextFile(path, archive));
    const std::string out = folder.file("entry");
    const std::string command = "python3 -c 'import sys; import zipfile; open(sys.argv[3], \"wb\").write("
                                "zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
                                path + " '" + name + "' " + out;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return readTextFile(out);
}

TEST(ZipWriter, EveryFormOfEntryReadsBackWhole) {
    struct Case {
        platform::ZipCompression compression;
        int method;
    };
    const Case cases[] = {
        {platform::ZipCompression::Store, 0},
        {platform::ZipCompression::Deflate, 8},
    };
    TemporaryFolder folder;
    const std::string large = pattern(3 * 1024 * 1024 + 17, 3);
    const std::string small = pattern(4096, 4);
    ASSERT_TRUE(writeTextFile(folder.file("large"), large));
    ASSERT_TRUE(writeTextFile(folder.file("small"), small));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        MemorySink sink;
        {
            platform::ZipWriter zip(sink, c.compression);
            const int largeFile = ::open(folder.file("large").c_str(), O_RDONLY);
            const int smallFile = ::open(folder.file("small").c_str(), O_RDONLY);
            ASSERT_TRUE(zip.addFolder("d\xC3\xA9j\xC3\xA0", 1700000000).ok());
            auto added = zip.addFile("d\xC3\xA9j\xC3\xA0/large.bin", largeFile,
                                     static_cast<int64_t>(large.size()), 1700000000);
            ASSERT_TRUE(added.ok());
            EXPECT_EQ(added.value(), platform::ZipFileRead::Whole);
            added = zip.addFile("small \xE6\x96\x87.txt", smallFile, static_cast<int64_t>(small.size()), 0);
            ASSERT_TRUE(added.ok());
            added = zip.addFile("empty", smallFile, 0, 0);
            ASSERT_TRUE(added.ok());
            ASSERT_TRUE(zip.addBytes("notes.txt", "two words", 9, 0).ok());
            ASSERT_TRUE(zip.finish().ok());
            ::close(largeFile);
            ::close(smallFile);
        }
        // "name size method", as zipfile lists each entry.
        auto line = [&](const std::string& name, size_t size) {
            return name + " " + std::to_string(size) + " " + std::to_string(c.method) + "\n";
        };
        EXPECT_EQ(readBack(folder, sink.bytes),
                  "d\xC3\xA9j\xC3\xA0/ 0 0\n" + line("d\xC3\xA9j\xC3\xA0/large.bin", large.size()) +
                      line("small \xE6\x96\x87.txt", small.size()) + line("empty", 0) + line("notes.txt", 9));
        EXPECT_EQ(contentOf(folder, sink.bytes, "d\xC3\xA9j\xC3\xA0/large.bin"), large);
        EXPECT_EQ(contentOf(folder, sink.bytes, "small \xE6\x96\x87.txt"), small);
        EXPECT_EQ(contentOf(folder, sink.bytes, "notes.txt"), "two words");
    }
}

TEST(ZipWriter, AFileShorterThanItsEntryIsFilledWithZeroBytes) {
    TemporaryFolder folder;
    const std::string content = pattern(300 * 1024, 5);
    ASSERT_TRUE(writeTextFile(folder.file("short"), content));
    for (platform::ZipCompression compression :
         {platform::ZipCompression::Store, platform::ZipCompression::Deflate}) {
        MemorySink sink;
        {
            platform::ZipWriter zip(sink, compression);
            const int file = ::open(folder.file("short").c_str(), O_RDONLY);
            auto added = zip.addFile("short", file, static_cast<int64_t>(content.size()) + 100000, 0);
            ::close(file);
            ASSERT_TRUE(added.ok());
            EXPECT_EQ(added.value(), platform::ZipFileRead::EndedEarly);
            ASSERT_TRUE(zip.finish().ok());
        }
        EXPECT_EQ(contentOf(folder, sink.bytes, "short"), content + std::string(100000, '\0'));
    }
}

TEST(ZipWriter, SmallFilesLeaveTogetherWithTheirRecords) {
    TemporaryFolder folder;
    ASSERT_TRUE(writeTextFile(folder.file("small"), pattern(4096, 6)));
    MemorySink sink;
    {
        platform::ZipWriter zip(sink, platform::ZipCompression::Store);
        const int file = ::open(folder.file("small").c_str(), O_RDONLY);
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(zip.addFile("small-" + std::to_string(i), file, 4096, 0).ok());
        ::close(file);
        ASSERT_TRUE(zip.finish().ok());
    }
    EXPECT_LT(sink.writes, 10);
    const std::string listing = readBack(folder, sink.bytes);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 200) << listing.substr(0, 200);
}

TEST(ZipWriter, MoreEntriesThanTheClassicEndRecordCounts) {
    TemporaryFolder folder;
    MemorySink sink;
    {
        platform::ZipWriter zip(sink, platform::ZipCompression::Store);
        for (int i = 0; i < 65536; ++i)
            ASSERT_TRUE(zip.addBytes("f" + std::to_string(i), "x", 1, 0).ok());
        ASSERT_TRUE(zip.finish().ok());
    }
    const std::string listing = readBack(folder, sink.bytes);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 65536) << listing.substr(0, 200);
    EXPECT_NE(listing.find("f65535 1 0\n"), std::string::npos);
}

// A sink whose peer has gone: every call after the first fails, and so does the archive.
class ClosedSink final : public platform::ZipSink {
  public:
    bool write(const void*, size_t) override { return false; }
};

TEST(ZipWriter, APeerThatIsGoneStopsTheArchive) {
    ClosedSink sink;
    platform::ZipWriter zip(sink, platform::ZipCompression::Store);
    const std::string big(400 * 1024, 'b');
    EXPECT_FALSE(zip.addBytes("big", big.data(), big.size(), 0).ok());
    EXPECT_FALSE(zip.addFolder("later", 0).ok());
    EXPECT_FALSE(zip.finish().ok());
}

} // namespace
