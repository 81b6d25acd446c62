// The root-folder file system under the commands: patterns, the path limit, times and kinds.
#include "platform/FileSystem.h"

#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::u16string wide(const std::string& text) {
    // Each byte becomes one UTF-16 unit, so only ASCII text round-trips.
    return std::u16string(text.begin(), text.end());
}

std::set<std::string> matches(const std::string& root, const std::string& pattern) {
    std::set<std::string> names;
    platform::FindData data;
    // A null handle means nothing matched and gives an empty set. Otherwise every name, "." and
    // ".." included, is collected until findNextFile returns false, and each unit is narrowed back
    // to one byte.
    platform::FindHandle search = platform::findFirstFile(root.c_str(), wide(pattern).c_str(), data);
    if (search == nullptr)
        return names;
    do {
        std::u16string name(data.name);
        names.insert(std::string(name.begin(), name.end()));
    } while (platform::findNextFile(search, data));
    platform::findClose(search);
    return names;
}

TEST(FileSystemTest, PatternsMatchLikeTheHandheld) {
    TemporaryFolder root;
    for (const char* name : {"a.txt", "B.TXT", "noext", "ab.txt.bak", "c.t"})
        writeTextFile(root.file(name), "x");
    struct Case {
        const char* pattern;
        std::set<std::string> expected;
    };
    // Both "*" and "*.*" match names without a dot, as well as "." and "..". "?" stands for
    // exactly one character. A wildcard pattern ignores case, while an exact name does not. A
    // leading backslash is dropped, and a pattern below a file matches nothing.
    const Case cases[] = {
        {"*.*", {".", "..", "a.txt", "B.TXT", "noext", "ab.txt.bak", "c.t"}},
        {"*", {".", "..", "a.txt", "B.TXT", "noext", "ab.txt.bak", "c.t"}},
        {"*.txt", {"a.txt", "B.TXT"}},
        {"?.t*", {"a.txt", "B.TXT", "c.t"}},
        {"noext", {"noext"}},
        {"NOEXT", {}}, // a name without wildcards is looked up as it is
        {"missing", {}},
        {"\\*.bak", {"ab.txt.bak"}},
        {"a.txt\\*.*", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(matches(root.path(), test.pattern), test.expected) << test.pattern;
}

TEST(FileSystemTest, PathsOfMoreThan259UnitsFail) {
    TemporaryFolder root;
    const std::string folder = std::string(200, 'f');
    std::filesystem::create_directories(root.file(folder));
    const std::string fits = folder + "/" + std::string(58, 'n'); // 259 units
    // This is one unit more (260), so opening and deleting fail and the file stays on disk.
    const std::string tooLong = folder + "/" + std::string(59, 'n');
    writeTextFile(root.file(fits), "fits");
    writeTextFile(root.file(tooLong), "too long");
    platform::Result<platform::FileHandle> file =
        platform::openFileForReadingIn(root.path().c_str(), wide(fits).c_str());
    EXPECT_TRUE(file.ok());
    // valueOr supplies INVALID_FILE_HANDLE when the open failed, so the close needs no branch.
    platform::closeFile(file.valueOr(platform::INVALID_FILE_HANDLE));
    EXPECT_FALSE(platform::openFileForReadingIn(root.path().c_str(), wide(tooLong).c_str()).ok());
    EXPECT_FALSE(platform::deleteFile(root.path().c_str(), wide(tooLong).c_str()).ok());
    EXPECT_TRUE(std::filesystem::exists(root.file(tooLong)));
}

uint64_t lastWriteTimeAfterSetting(const std::string& folder, int64_t seconds) {
    const std::string file = folder + "/t";
    writeTextFile(file, "x");
    // Sets both the access and the modification time to whole seconds. Any failure returns 1, a
    // value that no checked case expects.
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        return 1;
    platform::FindData data;
    platform::FindHandle search = platform::findFirstFile(folder.c_str(), u"t", data);
    // data was already filled by findFirstFile, so closing the search first keeps its
    // lastWriteTime.
    platform::findClose(search);
    return search == nullptr ? 1 : data.lastWriteTime;
}

TEST(FileSystemTest, TimesCountFrom1601AndNeverWrap) {
    TemporaryFolder root;
    // A Unix time of 0 gives 11644473600 seconds counted in 100-nanosecond units. A time of
    // -2147483648 gives (11644473600 − 2147483648) × 10^7 = 94969899520000000.
    EXPECT_EQ(lastWriteTimeAfterSetting(root.path(), 0), 116444736000000000ULL);
    EXPECT_EQ(lastWriteTimeAfterSetting(root.path(), -2147483648LL), 94969899520000000ULL);
    // Only a file system that keeps 64-bit times (tmpfs) can hold a time before 1601.
    char shared[] = "/dev/shm/kelvane-times-XXXXXX";
    if (::mkdtemp(shared) == nullptr)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    // -11644473600 seconds is exactly the zero of the count. -20000000000 lies before it and must
    // clamp to 0.
    EXPECT_EQ(lastWriteTimeAfterSetting(shared, -11644473600LL), 0u);
    EXPECT_EQ(lastWriteTimeAfterSetting(shared, -20000000000LL), 0u) << "before 1601: 0, not a wrapped count";
    std::filesystem::remove_all(shared);
}

TEST(FileSystemTest, WritingRefusesEverythingButRegularFiles) {
    TemporaryFolder root;
    std::filesystem::create_directories(root.file("folder"));
    ASSERT_EQ(::mkfifo(root.file("pipe").c_str(), 0600), 0);
    // The paths are a folder, a FIFO, the empty line, "\\", a path that resolves back to the root,
    // and a file under a missing folder. None may open for writing, and the last must not create
    // its folder.
    for (const char* path : {"folder", "pipe", "", "\\", "folder\\..", "missing\\file"}) {
        EXPECT_FALSE(platform::openFileForWritingIn(root.path().c_str(), wide(path).c_str(),
                                                    platform::ExistingContent::Keep)
                         .ok())
            << path;
    }
    EXPECT_FALSE(std::filesystem::exists(root.file("missing")));
}

TEST(FileSystemTest, RootInEveryForm) {
    TemporaryFolder root;
    std::filesystem::create_directories(root.file("a/b"));
    std::filesystem::create_directory_symlink("/", root.file("to-top"));
    // Every spelling that resolves to the root counts as the root. This includes surplus ".."
    // parts and a link to "/". "a\\..\\a" is folder a.
    for (const char* path : {"", "\\", "/", ".", "a\\..", "a/b/../..", "..", "..\\..", "to-top", "\\\\"})
        EXPECT_TRUE(platform::isRootFolder(root.path().c_str(), wide(path).c_str())) << path;
    for (const char* path : {"a", "a\\b", "missing", "a\\..\\a"})
        EXPECT_FALSE(platform::isRootFolder(root.path().c_str(), wide(path).c_str())) << path;
}

} // namespace
