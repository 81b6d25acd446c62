// The pieces of the read path as units: byte ranges, URL paths, HTTP dates, media types and the
// Content-Disposition value.
#include "server/http/ByteRange.h"
#include "server/http/FileReplyHeaders.h"
#include "server/http/HttpDate.h"
#include "server/http/UrlPath.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using Kind = ByteRangeRequest::Kind;

// first and last are inclusive byte offsets. For a 100-byte file, "bytes=90-" gives 90..99,
// "bytes=50-500" is clipped to 50..99, "-10" takes the last ten bytes 90..99, and "-1000" is
// clipped to 0..99. The 5000000000-byte rows check offsets above 32 bits.
TEST(ByteRangeTest, ReadsOneRangeAgainstTheFileSize) {
    struct Case {
        const char* value;
        int64_t size;
        Kind kind;
        int64_t first = 0;
        int64_t last = 0;
    };
    const Case cases[] = {
        {.value = "bytes=0-0", .size = 100, .kind = Kind::Part, .first = 0, .last = 0},
        {.value = "bytes=0-99", .size = 100, .kind = Kind::Part, .first = 0, .last = 99},
        {.value = "bytes=10-19", .size = 100, .kind = Kind::Part, .first = 10, .last = 19},
        {.value = "bytes=90-", .size = 100, .kind = Kind::Part, .first = 90, .last = 99},
        {.value = "bytes=99-", .size = 100, .kind = Kind::Part, .first = 99, .last = 99},
        {.value = "bytes=50-500", .size = 100, .kind = Kind::Part, .first = 50, .last = 99},
        {.value = "bytes=-10", .size = 100, .kind = Kind::Part, .first = 90, .last = 99},
        {.value = "bytes=-1000", .size = 100, .kind = Kind::Part, .first = 0, .last = 99},
        {.value = " Bytes = 5-6 ", .size = 100, .kind = Kind::Part, .first = 5, .last = 6},
        {.value = "bytes=0-", .size = 5000000000LL, .kind = Kind::Part, .first = 0, .last = 4999999999LL},
        {.value = "bytes=4294967296-",
         .size = 5000000000LL,
         .kind = Kind::Part,
         .first = 4294967296LL,
         .last = 4999999999LL},
        // Beyond the file, or nothing to take.
        {.value = "bytes=100-", .size = 100, .kind = Kind::Unsatisfiable},
        {.value = "bytes=100-200", .size = 100, .kind = Kind::Unsatisfiable},
        {.value = "bytes=-0", .size = 100, .kind = Kind::Unsatisfiable},
        {.value = "bytes=0-", .size = 0, .kind = Kind::Unsatisfiable},
        {.value = "bytes=-5", .size = 0, .kind = Kind::Unsatisfiable},
        // Malformed, several ranges or another unit: the whole file.
        {.value = "", .size = 100, .kind = Kind::Whole},
        {.value = "bytes", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=-", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=5", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=9-5", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=a-5", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=+5-6", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=-+5", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=5 - 6", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=0-1,5-6", .size = 100, .kind = Kind::Whole},
        {.value = "items=0-1", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=99999999999999999999-", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=0-99999999999999999999", .size = 100, .kind = Kind::Whole},
        {.value = "bytes=--5", .size = 100, .kind = Kind::Whole},
    };
    for (const Case& row : cases) {
        ByteRangeRequest range = parseByteRange(row.value, row.size);
        EXPECT_EQ(range.kind, row.kind) << "'" << row.value << "' of " << row.size;
        // Offsets are compared only when both kinds are Part, since a kind mismatch is already
        // reported above.
        if (row.kind == Kind::Part && range.kind == Kind::Part) {
            EXPECT_EQ(range.first, row.first) << row.value;
            EXPECT_EQ(range.last, row.last) << row.value;
        }
    }
}

// nullopt means the path is refused. Escapes are decoded before names are checked, so "%2e%2e" is
// refused like "..", while "%2e%2e.txt" is an ordinary name. An encoded slash or backslash is
// refused instead of becoming a separator, and "+" stays a plus sign.
TEST(UrlPathTest, DecodesNamesStrictly) {
    struct Case {
        const char* encoded;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"", std::string("")},
        {"a.txt", std::string("a.txt")},
        {"sub/a.txt", std::string("sub/a.txt")},
        {"a%20b.txt", std::string("a b.txt")},
        {"caf%C3%A9", std::string("caf\xC3\xA9")},
        {"%E6%96%87%E4%BB%B6", std::string("\xE6\x96\x87\xE4\xBB\xB6")},
        {"%22quoted%22", std::string("\"quoted\"")},
        {"%2e%2e.txt", std::string("...txt")}, // an ordinary name
        {"a+b", std::string("a+b")},
        {"...", std::string("...")},
        // Bad escapes, NUL, controls, separators inside a name, invalid UTF-8.
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"a%zz", std::nullopt},
        {"a%00b", std::nullopt},
        {"a%0D%0Ab", std::nullopt},
        {"a%0Ab", std::nullopt},
        {"a%7F", std::nullopt},
        {"a%2Fb", std::nullopt},
        {"a%5Cb", std::nullopt},
        {"%C3", std::nullopt},
        {"%C0%AE", std::nullopt},
        {"%ED%A0%80", std::nullopt},
        {"%FF", std::nullopt},
        // Empty, "." and ".." names, however written.
        {"/a", std::nullopt},
        {"a/", std::nullopt},
        {"a//b", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/../b", std::nullopt},
        {"%2e%2e", std::nullopt},
        {"%2E", std::nullopt},
        {"sub/%2e%2E/x", std::nullopt},
    };
    for (const Case& row : cases) {
        std::optional<std::string> decoded = decodeRootPath(row.encoded);
        EXPECT_EQ(decoded, row.decoded) << "'" << row.encoded << "'";
    }
}

// A parameter matches only by its whole name, with or without "=value". "inlined", or "inline"
// appearing as another parameter's value, does not count.
TEST(UrlPathTest, SplitsQueriesAndFindsParameters) {
    EXPECT_EQ(urlPathOf("/a/b?inline"), "/a/b");
    EXPECT_EQ(urlQueryOf("/a/b?inline"), "inline");
    EXPECT_EQ(urlQueryOf("/a/b"), "");
    EXPECT_TRUE(queryHasParameter("inline", "inline"));
    EXPECT_TRUE(queryHasParameter("x=1&inline", "inline"));
    EXPECT_TRUE(queryHasParameter("inline=1", "inline"));
    EXPECT_FALSE(queryHasParameter("inlined", "inline"));
    EXPECT_FALSE(queryHasParameter("x=inline", "inline"));
    EXPECT_FALSE(queryHasParameter("", "inline"));
}

TEST(HttpDateTest, FormatsAndParsesTheFixedForm) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Seconds are counted from 1970-01-01 UTC. The rows cover the epoch itself, a leap day and
    // 4102444799, which is above the largest signed 32-bit value, 2147483647.
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(formatHttpDate(row.seconds), row.text);
        EXPECT_EQ(parseHttpDate(row.text), std::optional<int64_t>(row.seconds)) << row.text;
    }
    // Only the fixed form ending in "GMT" parses. The other date layouts, another zone name, an
    // unknown month, day 36 and hour 25 all give nullopt.
    for (const char* bad :
         {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 36 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT"})
        EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
}

TEST(FileReplyHeadersTest, OnlyHarmlessTypesMayBeShownInline) {
    struct Case {
        const char* name;
        const char* type;
        bool safeInline;
    };
    // Extensions match regardless of case, as "photo.JPG" shows. Markup and script types are
    // served as application/octet-stream and never inline, and zip keeps its own type but is still
    // attachment-only.
    const Case cases[] = {
        {"photo.JPG", "image/jpeg", true},
        {"clip.mp4", "video/mp4", true},
        {"song.mp3", "audio/mpeg", true},
        {"paper.pdf", "application/pdf", true},
        {"notes.txt", "text/plain; charset=utf-8", true},
        {"page.html", "application/octet-stream", false},
        {"page.htm", "application/octet-stream", false},
        {"image.svg", "application/octet-stream", false},
        {"feed.xml", "application/octet-stream", false},
        {"page.xhtml", "application/octet-stream", false},
        {"script.js", "application/octet-stream", false},
        {"noextension", "application/octet-stream", false},
        {"archive.zip", "application/zip", false},
    };
    for (const Case& row : cases) {
        MediaType type = mediaTypeFor(row.name);
        EXPECT_STREQ(type.name, row.type) << row.name;
        EXPECT_EQ(type.safeInline, row.safeInline) << row.name;
    }
}

TEST(FileReplyHeadersTest, NamesNeverBreakTheHeader) {
    struct Case {
        const char* name;
        const char* value;
    };
    // In the quoted filename, CR, LF, double quotes, backslash, % and each non-ASCII byte become
    // "_", while spaces, ":" and ";" are kept. filename* percent-encodes everything except
    // letters, digits, "." and "-". For example "100%" becomes "100_" and "100%25".
    const Case cases[] = {
        {"a.txt", "attachment; filename=\"a.txt\"; filename*=UTF-8''a.txt"},
        {"a b.txt", "attachment; filename=\"a b.txt\"; filename*=UTF-8''a%20b.txt"},
        {"caf\xC3\xA9.txt", "attachment; filename=\"caf__.txt\"; filename*=UTF-8''caf%C3%A9.txt"},
        {"say \"hi\".txt", "attachment; filename=\"say _hi_.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        {"a\r\nSet-Cookie: x",
         "attachment; filename=\"a__Set-Cookie: x\"; filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x"},
        {"back\\slash;100%",
         "attachment; filename=\"back_slash;100_\"; filename*=UTF-8''back%5Cslash%3B100%25"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(contentDispositionValue(Disposition::Attachment, row.name), row.value) << row.name;
    // Inline uses the same two-part value; only the leading disposition word changes.
    EXPECT_EQ(contentDispositionValue(Disposition::Inline, "x.png"),
              "inline; filename=\"x.png\"; filename*=UTF-8''x.png");
}

} // namespace
