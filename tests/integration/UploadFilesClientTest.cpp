// Upload Files (3106) through the real server with the client library: groups stored, a file the
// server cannot store among others that it can, and a source that falls short.
#include "tests/integration/ServerFixture.h"
#include "tests/support/PatternBytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace kelvane::client;

namespace {

struct PlannedFile {
    std::string path;                      // on the server, as the client names it
    std::string content;                   // what the source gives
    // The declared size is always the full `content`. A smaller `givenBytes` makes the source fall
    // short of what was promised.
    size_t givenBytes = std::string::npos; // the source ends after this many (npos: all of them)
};

// An item whose source hands out the planned file's bytes in the pieces asked for.
UploadFilesItem itemOf(const PlannedFile& planned, size_t& given) {
    // `npos` is the largest `size_t`, so `min` gives the full content size when no cut is planned.
    const size_t limit = std::min(planned.givenBytes, planned.content.size());
    return {planned.path, planned.content.size(),
            [&planned, &given, limit](char* buffer, size_t capacity) -> int64_t {
                // Once `given` reaches `limit`, the source returns 0.
                size_t count = std::min(capacity, limit - given);
                std::memcpy(buffer, planned.content.data() + given, count);
                given += count;
                return static_cast<int64_t>(count);
            }};
}

// The names below folder that uploads use on the way (never to be left behind).
std::vector<std::string> leftOvers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kelvane-"))
            found.push_back(entry.path().string());
    return found;
}

class UploadFilesClientTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // Every case runs against an existing `sub` folder and an `old.txt` file.
        makeFolder(root("sub"));
        writeFile(root("old.txt"), "old content");
        startServer();
    }
};

} // namespace

TEST_F(UploadFilesClientTest, EachFileIsAnsweredAndStoredOrLeftAsItWas) {
    struct Case {
        const char* label;
        std::vector<PlannedFile> files;
        std::vector<uint32_t> words;
        ClientError error;
    };
    std::vector<PlannedFile> seventy;
    for (int i = 0; i < 70; ++i)
        seventy.push_back({"sub\\n" + std::to_string(i) + ".bin", pattern(4096 + static_cast<size_t>(i), i)});
    // The expected `words` are 0 for each stored file and 1 for each refused one. A file named
    // `sub` is refused because a folder holds that name, and `no\such\c.txt` because its folder is
    // missing. In the short-source case, only `e.txt` is answered before the request ends with
    // `LocalFailure`.
    const Case cases[] = {
        {"a group stored: empty, replaced, non-ASCII, in a folder",
         {{"a.txt", "alpha"},
          {"empty.bin", ""},
          {"old.txt", "new content"},
          {"sub\\\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2.bin", pattern(200000, 2)},
          {"sub/slash.bin", pattern(262144, 3)}},
         {0, 0, 0, 0, 0},
         ClientError::None},
        {"more files than the server puts in place at once", seventy, std::vector<uint32_t>(70, 0),
         ClientError::None},
        {"one path names a missing folder, the others are stored",
         {{"b.txt", "bravo"},
          {"no\\such\\c.txt", "charlie"},
          {"sub", "a folder"},
          {"d.txt", pattern(5000, 4)}},
         {0, 1, 1, 0},
         ClientError::None},
        {"a source that falls short ends the request at its file",
         {{"e.txt", "echo"}, {"f.bin", pattern(100000, 5), 40000}, {"g.txt", "golf"}},
         {0},
         ClientError::LocalFailure},
    };
    for (const Case& test : cases) {
        std::vector<size_t> given(test.files.size(), 0);
        std::vector<UploadFilesItem> items;
        for (size_t i = 0; i < test.files.size(); ++i)
            items.push_back(itemOf(test.files[i], given[i]));
        auto outcome = client().uploadFiles(items);
        EXPECT_EQ(outcome.error, test.error) << test.label << ": " << outcome.message;
        EXPECT_EQ(outcome.value.words, test.words) << test.label;
        for (size_t i = 0; i < test.files.size(); ++i) {
            std::string onDisk = root(test.files[i].path);
            // Paths named for the server may use backslashes; the local path needs slashes.
            std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
            if (outcome.value.stored(i)) {
                EXPECT_TRUE(exists(onDisk) && readFile(onDisk) == test.files[i].content)
                    << test.label << ": " << test.files[i].path;
            } else if (test.files[i].path != "sub") {
                EXPECT_FALSE(exists(onDisk)) << test.label << ": " << test.files[i].path;
            }
        }
        EXPECT_TRUE(leftOvers(root()).empty()) << test.label;
    }
    // The first case replaced `old.txt`, and no later case touched it.
    EXPECT_EQ(readFile(root("old.txt")), "new content");
    EXPECT_TRUE(isFolder(root("sub")));
    EXPECT_FALSE(exists(root("no")));
}

TEST_F(UploadFilesClientTest, RequestsThatCannotBeSentAreRefusedBeforeConnecting) {
    // 2000 characters, longer than a line.
    const std::string line(2000, 'p');
    std::string text;
    struct Case {
        const char* label;
        std::vector<PlannedFile> files;
    };
    const Case cases[] = {
        {"no files", {}},
        {"a path with a line end", {{"ok.txt", "x"}, {"bad\r\nname.txt", "y"}}},
        {"a path longer than a line", {{line, "z"}}},
    };
    for (const Case& test : cases) {
        std::vector<size_t> given(test.files.size(), 0);
        std::vector<UploadFilesItem> items;
        for (size_t i = 0; i < test.files.size(); ++i)
            items.push_back(itemOf(test.files[i], given[i]));
        auto outcome = client().uploadFiles(items);
        // Each case fails with `BadArgument`, a message and no answer words. The valid `ok.txt` in
        // the second case is not stored either, as the check after the loop shows.
        EXPECT_EQ(outcome.error, ClientError::BadArgument) << test.label;
        EXPECT_FALSE(outcome.message.empty()) << test.label;
        EXPECT_TRUE(outcome.value.words.empty()) << test.label;
    }
    EXPECT_FALSE(exists(root("ok.txt")));
}
