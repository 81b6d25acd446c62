// Upload Files (3106) against scripted servers: the exact request, and every reply shape, the
// server's own and the broken ones.
#include "client/lib/CommandClient.h"
#include "tests/client/FakeServer.h"

#include <gtest/gtest.h>

using namespace kelvane::client;

namespace {

// A 10-second timeout on the given port; every other option keeps its default.
ClientOptions optionsFor(uint16_t port) {
    ClientOptions options;
    options.port = port;
    options.timeoutMilliseconds = 10000;
    return options;
}

size_t contentLengthOf(const std::string& head) {
    size_t at = head.find("Content-Length: ");
    // 0 when the head has no Content-Length header.
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
}

// Items whose sources hand out the given contents.
std::vector<UploadFilesItem> itemsOf(const std::vector<std::pair<std::string, std::string>>& files,
                                     std::vector<size_t>& given) {
    // given gets its final size before any reference into it is taken, so the counters each source
    // holds stay valid while the items are used.
    given.assign(files.size(), 0);
    std::vector<UploadFilesItem> items;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& content = files[i].second;
        size_t& done = given[i];
        // Each call hands out up to capacity bytes from where the last call stopped, and returns 0
        // once the content is used up.
        items.push_back({files[i].first, content.size(), [&content, &done](char* buffer, size_t capacity) {
                             size_t count = std::min(capacity, content.size() - done);
                             content.copy(buffer, count, done);
                             done += count;
                             return static_cast<int64_t>(count);
                         }});
    }
    return items;
}

} // namespace

TEST(UploadFilesReply, SendsEachFileAsItsPathLineSizeLineAndBytes) {
    std::string head, body;
    FakeServer server([&](int socket) {
        head = readRequestHead(socket);
        body = readBytes(socket, contentLengthOf(head));
        // Three files, three reply words: 0, 1, 0.
        writeBytes(socket, replyHeader(3106) + word(0) + word(1) + word(0));
    });
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.txt", "alpha"}, {"sub\\empty.bin", ""}, {"big.bin", std::string(150000, 'b')}};
    std::vector<size_t> given;
    auto outcome = CommandClient(optionsFor(server.port())).uploadFiles(itemsOf(files, given));
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_NE(head.find("Command-ID: 3106\r\n"), std::string::npos) << head;
    // Records follow each other with nothing between them: path, CRLF, decimal size, CRLF, then
    // the content.
    EXPECT_TRUE(body == "a.txt\r\n5\r\nalpha"
                        "sub\\empty.bin\r\n0\r\n"
                        "big.bin\r\n150000\r\n" +
                            std::string(150000, 'b'))
        << body.substr(0, 80);
    // bytesSent counts the request body, which is what the server read after the head.
    EXPECT_EQ(outcome.value.bytesSent, body.size());
    EXPECT_EQ(outcome.value.words, (std::vector<uint32_t>{0, 1, 0}));
    // stored(i) is true only for a word 0 at index i. Index 3 lies past the three words and counts
    // as not stored.
    EXPECT_TRUE(outcome.value.stored(0));
    EXPECT_FALSE(outcome.value.stored(1));
    EXPECT_TRUE(outcome.value.stored(2));
    EXPECT_FALSE(outcome.value.stored(3));
}

TEST(UploadFilesReply, ReadsEveryReplyShapeStrictly) {
    struct Case {
        const char* label;
        std::string reply;
        ClientError error;
        std::vector<uint32_t> words;
        const char* message;
    };
    const std::string startPage = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                                  "<!DOCTYPE html><html><body>Kelvane</body></html>";
    // Fewer words than files is accepted and keeps the words read. A cut word keeps the whole
    // words before it. A word of 2 and more words than files are rejected with no words: three
    // files allow at most 3 × 4 = 12 bytes. A page or another command's reply is read as a server
    // without Upload Files.
    const Case cases[] = {
        {"every file answered",
         replyHeader(3106) + word(0) + word(0) + word(1),
         ClientError::None,
         {0, 0, 1},
         ""},
        {"the server stopped after two",
         replyHeader(3106) + word(0) + word(1),
         ClientError::None,
         {0, 1},
         ""},
        {"no file answered", replyHeader(3106), ClientError::None, {}, ""},
        {"a cut word",
         replyHeader(3106) + word(0) + std::string("\0\0", 2),
         ClientError::ShortReply,
         {0},
         "inside its word 2"},
        {"a word that is no answer",
         replyHeader(3106) + word(0) + word(2),
         ClientError::MalformedReply,
         {},
         "word 2 of the upload reply is 2"},
        {"more words than files",
         replyHeader(3106) + word(0) + word(0) + word(0) + word(0),
         ClientError::MalformedReply,
         {},
         "longer than 12 bytes"},
        {"an older server's start page",
         startPage,
         ClientError::MalformedReply,
         {},
         "does not offer Upload Files"},
        {"another command's reply",
         replyHeader(3006) + word(0),
         ClientError::MalformedReply,
         {},
         "does not offer Upload Files"},
        {"refused", "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n", ClientError::Refused, {}, ""},
        {"nothing", "", ClientError::NoReply, {}, ""},
    };
    for (const Case& test : cases) {
        FakeServer server([&](int socket) {
            std::string head = readRequestHead(socket);
            readBytes(socket, contentLengthOf(head));
            writeBytes(socket, test.reply);
        });
        std::vector<size_t> given;
        auto outcome = CommandClient(optionsFor(server.port()))
                           .uploadFiles(itemsOf({{"a", "1"}, {"b", "22"}, {"c", "333"}}, given));
        EXPECT_EQ(outcome.error, test.error) << test.label << ": " << outcome.message;
        EXPECT_EQ(outcome.value.words, test.words) << test.label;
        // An empty expected message matches any text, so message text is checked only where the
        // case gives one.
        EXPECT_NE(outcome.message.find(test.message), std::string::npos)
            << test.label << ": " << outcome.message;
        if (test.error != ClientError::None) {
            EXPECT_FALSE(outcome.message.empty()) << test.label;
        }
    }
}

TEST(UploadFilesReply, ASourceThatFallsShortEndsTheBodyAndNamesItsFile) {
    std::string received;
    FakeServer server([&](int socket) {
        std::string head = readRequestHead(socket);
        // The client closes its sending side where the source stopped; the server answers the
        // record it got whole.
        received = readToEnd(socket);
        // The reply answers only first.txt, the one record that arrived whole.
        writeBytes(socket, replyHeader(3106) + word(0));
    });
    const std::string content(100000, 'c');
    size_t given = 0;
    // first.txt's source ignores capacity and always gives 5 bytes. second.bin announces 100000
    // bytes, but its source returns 0 after 30000. third.txt never shows up in the body.
    std::vector<UploadFilesItem> items{
        {"first.txt", 5,
         [](char* buffer, size_t) { return static_cast<int64_t>(std::string("first").copy(buffer, 5)); }},
        {"second.bin", content.size(),
         [&](char* buffer, size_t capacity) {
             // Once given reaches 30000 the count is 0, while 70000 announced bytes are still
             // owed.
             size_t count = std::min(capacity, 30000 - given);
             content.copy(buffer, count, given);
             given += count;
             return static_cast<int64_t>(count);
         }},
        {"third.txt", 1, [](char*, size_t) { return int64_t{-1}; }},
    };
    auto outcome = CommandClient(optionsFor(server.port())).uploadFiles(items);
    // The shortfall is a local failure whose message names the file and both counts, and the words
    // read from the reply are still kept.
    EXPECT_EQ(outcome.error, ClientError::LocalFailure);
    EXPECT_NE(outcome.message.find("\"second.bin\" ended after 30000 of 100000 bytes"), std::string::npos)
        << outcome.message;
    EXPECT_EQ(outcome.value.words, std::vector<uint32_t>{0});
    // The body stops right after the 30000 bytes, though second.bin's size line still says 100000.
    EXPECT_TRUE(received == "first.txt\r\n5\r\nfirst"
                            "second.bin\r\n100000\r\n" +
                                content.substr(0, 30000));
}
