// Search Names: matches below a folder, the end record and its flags, confinement and a client
// that goes away during the walk.
#include "server/commands/NameSearch.h"

#include "tests/commands/CommandRig.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

// One reply record as the test reads it: the text before a NUL, then the five 32-bit words that
// follow that NUL.
struct SearchRecord {
    std::string text;
    uint32_t words[5];
};

// Splits a search reply body; false when it does not end on a record boundary.
bool parseSearch(const std::string& body, std::vector<SearchRecord>& records) {
    // Each record is its text, a NUL, then 20 bytes of words, so a record takes text length plus
    // 21 bytes. For example, "ab" followed by a NUL and 20 bytes ends at offset 23, where the next
    // record starts.
    size_t offset = 0;
    while (offset < body.size()) {
        size_t nul = body.find('\0', offset);
        // A missing NUL, or fewer than 20 bytes after it, means the body was cut inside a record.
        // An empty body leaves the loop at once and counts as well formed, with no records.
        if (nul == std::string::npos || nul + 21 > body.size())
            return false;
        SearchRecord record{body.substr(offset, nul - offset), {}};
        for (int index = 0; index < 5; ++index)
            record.words[index] = wordAt(body, nul + 1 + 4 * static_cast<size_t>(index));
        records.push_back(record);
        offset = nul + 21;
    }
    return true;
}

// The matches are a set, so the order of the walk does not matter and a name sent twice counts
// once.
struct SearchResult {
    std::set<std::string> matches;
    std::vector<SearchRecord> records;
    bool ended = false;
    uint32_t flags = 0;
    uint32_t folders = 0;
};

// Sends the folder and the text as two request lines and parses the body. A record with text is a
// match. An empty-text record whose first word is SEARCH_RECORD_END is the end record, carrying
// the folder count in word 1 and the flags in word 2. Other empty-text records are skipped.
SearchResult search(CommandRig& rig, const std::string& folder, const std::string& text) {
    CommandReply reply = rig.runLines(&CommandHandler::searchNames, {folder, text});
    EXPECT_NE(reply.header.find("Command-ID: 3101\r\n"), std::string::npos) << reply.header;
    SearchResult result;
    EXPECT_TRUE(parseSearch(reply.body, result.records)) << folder << " / " << text;
    for (const SearchRecord& record : result.records) {
        if (!record.text.empty()) {
            EXPECT_FALSE(result.ended) << "a match after the end record";
            result.matches.insert(record.text);
        } else if (record.words[0] == SEARCH_RECORD_END) {
            result.ended = true;
            result.folders = record.words[1];
            result.flags = record.words[2];
        }
    }
    EXPECT_TRUE(result.ended) << "the reply ends with the end record";
    // The end record must be the very last record, not merely present somewhere in the body.
    EXPECT_EQ(result.records.back().words[0], SEARCH_RECORD_END);
    return result;
}

// The ASSERT inside this void helper only leaves the helper, so the calling test keeps running
// after a failed write.
void makeFile(const std::string& path, const std::string& bytes = "x") {
    ASSERT_TRUE(writeTextFile(path, bytes)) << path;
}

TEST(NameSearchTest, FindsNamesBelowTheFolderWithoutRegardToCase) {
    CommandRig rig;
    std::filesystem::create_directories(rig.inRoot("Docs/Reports/2024"));
    std::filesystem::create_directories(rig.inRoot("Music"));
    makeFile(rig.inRoot("report.txt"));
    makeFile(rig.inRoot("Docs/Reports/2024/q1 REPORT.pdf"), "12345");
    makeFile(rig.inRoot("Docs/notes.txt"));
    makeFile(rig.inRoot("Music/song.mp3"));
    // This dot-named file contains "report", yet no case expects it, so names that start with a
    // dot must not match.
    makeFile(rig.inRoot(".hidden report"));
    struct Case {
        std::string folder, text;
        std::set<std::string> matches;
    };
    // Matches are relative to the searched folder and use backslashes. Folder names match as well
    // as file names. Leading and trailing backslashes on the folder are accepted. Empty text
    // matches nothing. A missing folder still ends with an end record whose flags are 0.
    const Case cases[] = {
        {"", "report", {"report.txt", "Docs\\Reports", "Docs\\Reports\\2024\\q1 REPORT.pdf"}},
        {"\\Docs\\", "REPORT", {"Reports", "Reports\\2024\\q1 REPORT.pdf"}},
        {"Docs", "2024", {"Reports\\2024"}},
        {"Music", "report", {}},
        {"", "", {}},
        {"Missing", "report", {}},
    };
    for (const Case& test : cases) {
        SearchResult result = search(rig, test.folder, test.text);
        EXPECT_EQ(result.matches, test.matches) << test.folder << " / " << test.text;
        EXPECT_EQ(result.flags, 0u) << test.folder << " / " << test.text;
    }
    SearchResult all = search(rig, "", "report");
    EXPECT_EQ(all.folders, 5u) << "the root, Docs, Reports, 2024 and Music";
    for (const SearchRecord& record : all.records) {
        if (record.text == "Docs\\Reports\\2024\\q1 REPORT.pdf") {
            // The file's record carries 3 in word 0 and the folder's record carries 4, so word 0
            // tells the two apart. Word 2 holds the low half of the file size: 5 for the five-byte
            // file.
            EXPECT_EQ(record.words[0], 3u);
            EXPECT_EQ(record.words[2], 5u) << "size low";
        } else if (record.text == "Docs\\Reports") {
            EXPECT_EQ(record.words[0], 4u);
        }
    }
}

// Every folder here either climbs above the root, goes through a link to outside, or is absolute.
// Each must give no matches while still ending with an end record. The self-link "loop" would make
// the walk revisit "inner" if links were entered.
TEST(NameSearchTest, NeverLeavesTheRootNorFollowsLinks) {
    CommandRig rig;
    makeFile(rig.outside("secret-report.txt"));
    std::filesystem::create_directories(rig.inRoot("inner"));
    std::filesystem::create_directory_symlink(rig.outside(), rig.inRoot("inner/link-out"));
    std::filesystem::create_directory_symlink(rig.inRoot("inner"), rig.inRoot("inner/loop"));
    for (const std::string folder : {"..", "../outside", "inner/link-out", "/", "inner/../.."}) {
        SearchResult result = search(rig, folder, "secret");
        EXPECT_TRUE(result.matches.empty()) << folder;
    }
    SearchResult result = search(rig, "", "link");
    EXPECT_TRUE(result.matches.empty()) << "links are neither listed nor entered";
}

TEST(NameSearchTest, StopsAtTheDepthAndMatchLimits) {
    CommandRig rig;
    std::string deep;
    for (int32_t level = 0; level < SEARCH_MAX_DEPTH + 2; ++level)
        deep += (deep.empty() ? "" : "/") + std::string("d");
    std::filesystem::create_directories(rig.inRoot(deep));
    makeFile(rig.inRoot(deep + "/needle"));
    SearchResult deepResult = search(rig, "", "needle");
    EXPECT_TRUE(deepResult.matches.empty());
    EXPECT_EQ(deepResult.flags, SEARCH_HIT_DEPTH_LIMIT);

    std::filesystem::create_directories(rig.inRoot("many"));
    // Five names more than the limit. The reply must hold exactly SEARCH_MAX_MATCHES of them and
    // report only the match-limit flag.
    for (uint32_t index = 0; index < SEARCH_MAX_MATCHES + 5; ++index)
        makeFile(rig.inRoot("many/hit" + std::to_string(index)));
    SearchResult many = search(rig, "many", "hit");
    EXPECT_EQ(many.matches.size(), SEARCH_MAX_MATCHES);
    EXPECT_EQ(many.flags, SEARCH_HIT_MATCH_LIMIT);
}

TEST(NameSearchTest, AClientThatGoesAwayEndsTheWalk) {
    CommandRig rig;
    std::filesystem::create_directories(rig.inRoot("wide"));
    // Four progress intervals' worth of files, while the search text matches none of them, so only
    // progress records would flow to the client.
    for (uint32_t index = 0; index < SEARCH_PROGRESS_EVERY * 4; ++index)
        makeFile(rig.inRoot("wide/file" + std::to_string(index)));
    ClientScript script;
    script.bytes = "wide\r\nnothing-like-this\r\n";
    // The header and the first progress record, then the client leaves.
    script.closeAfterReading = 123 + 21;
    CommandReply reply = rig.run(&CommandHandler::searchNames, script);
    EXPECT_TRUE(reply.hasHeader) << reply.raw;
    // 21 bytes is one empty-text record, so the body may hold at most the one progress record that
    // was read before the client left.
    EXPECT_LE(reply.body.size(), 21u);
    EXPECT_EQ(reply.body.find(std::string("\0\2\0\0\0", 5)), std::string::npos)
        << "no end record reaches a client that left";
}

} // namespace
