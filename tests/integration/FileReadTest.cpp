// The read path through the real server: GET and HEAD of /.kelvane/file/<path> with ranges,
// conditions, file names of every kind, confinement and the access rules of the commands.
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <unistd.h>

namespace {

// Range rows are worked against these 36 bytes. For example, bytes=10-15 gives "abcdef" and the
// suffix -4 gives bytes 32-35, "wxyz".
const std::string CONTENT = "0123456789abcdefghijklmnopqrstuvwxyz"; // 36 bytes

// Returns the status line: everything before the first CRLF.
std::string statusOf(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

// The value of the first header called name (ASCII case ignored); nothing when absent.
std::optional<std::string> headerOf(const std::string& reply, const std::string& name) {
    // Only the head, up to the blank line, is searched, so body text that looks like a header is
    // never matched. Requiring a CRLF before the name skips the status line. name is used as regex
    // text; the names passed here hold only letters and hyphens.
    std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    std::regex line("\r\n" + name + ": ([^\r\n]*)", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(head, match, line))
        return std::nullopt;
    return match[1].str();
}

class FileReadTest : public ServerFixture {
  protected:
    // Lays the files but leaves startServer to each test, since one test starts the server with a
    // password.
    void SetUp() override {
        ServerFixture::SetUp();
        makeFolder(root());
        makeFolder(root("sub"));
        makeFolder(root("empty folder"));
        writeFile(root("plain.txt"), CONTENT);
        writeFile(root("sub/deep.bin"), "deep");
        writeFile(root("with space.txt"), "space");
        // The two non-ASCII names are written as raw UTF-8 byte escapes, and the URLs below
        // percent-encode the same bytes.
        writeFile(root("caf\xC3\xA9.txt"), "accent");
        writeFile(root("\xE6\x96\x87\xE4\xBB\xB6.txt"), "cjk");
        writeFile(root("say \"hi\".txt"), "quotes");
        writeFile(root("page.html"), "<script>parent.x=1</script>");
        writeFile(root("image.svg"), "<svg xmlns='http://www.w3.org/2000/svg'><script>1</script></svg>");
        writeFile(root("photo.png"), "png");
        writeFile(root("empty.txt"), "");
        writeFile(outside("secret.txt"), "secret");
        // One link points at an outside file and one at the outside folder, for the confinement
        // test.
        ASSERT_EQ(::symlink(outside("secret.txt").c_str(), root("link-out").c_str()), 0);
        ASSERT_EQ(::symlink("../outside", root("dir-out").c_str()), 0);
    }

    // Host header naming the loopback address and the server's port. Requests with another host
    // are refused (see the last two tests).
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n"; }

    // Sends one request: method, target, Host, any extra header lines ending in CRLF, then the
    // blank line. It returns the whole reply.
    std::string get(const std::string& target, const std::string& headers = "",
                    const std::string& method = "GET") {
        return exchange(server->port(), method + " " + target + " HTTP/1.1\r\n" + host() + headers + "\r\n");
    }
};

TEST_F(FileReadTest, RangesAndConditionsFollowHttp) {
    startServer();
    const std::string url = "/.kelvane/file/plain.txt";
    // The first plain fetch supplies the ETag and Last-Modified that the conditional rows reuse.
    const std::string whole = get(url);
    ASSERT_EQ(statusOf(whole), "HTTP/1.1 200 OK");
    const std::string tag = headerOf(whole, "ETag").value_or("");
    const std::string modified = headerOf(whole, "Last-Modified").value_or("");
    // The tag must be strong and quoted, holding only lowercase hex digits and hyphens.
    ASSERT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f-]+\""))) << tag;
    ASSERT_FALSE(modified.empty());
    struct Case {
        const char* label;
        std::string headers;
        int status;
        std::string body;
        std::string contentRange; // empty: no Content-Range header
    };
    const Case cases[] = {
        {"no range", "", 200, CONTENT, ""},
        {"start", "Range: bytes=0-3\r\n", 206, "0123", "bytes 0-3/36"},
        {"middle", "Range: bytes=10-15\r\n", 206, "abcdef", "bytes 10-15/36"},
        {"end", "Range: bytes=30-35\r\n", 206, "uvwxyz", "bytes 30-35/36"},
        {"open end", "Range: bytes=33-\r\n", 206, "xyz", "bytes 33-35/36"},
        {"past end cut", "Range: bytes=34-1000\r\n", 206, "yz", "bytes 34-35/36"},
        {"suffix", "Range: bytes=-4\r\n", 206, "wxyz", "bytes 32-35/36"},
        {"suffix longer than file", "Range: bytes=-100\r\n", 206, CONTENT, "bytes 0-35/36"},
        {"beyond", "Range: bytes=36-\r\n", 416, "", "bytes */36"},
        {"far beyond", "Range: bytes=1000-2000\r\n", 416, "", "bytes */36"},
        {"malformed", "Range: bytes=abc\r\n", 200, CONTENT, ""},
        {"reversed", "Range: bytes=9-3\r\n", 200, CONTENT, ""},
        {"other unit", "Range: lines=1-2\r\n", 200, CONTENT, ""},
        {"several ranges: the whole file", "Range: bytes=0-1,4-5\r\n", 200, CONTENT, ""},
        {"if-range tag matches", "Range: bytes=0-1\r\nIf-Range: " + tag + "\r\n", 206, "01", "bytes 0-1/36"},
        {"if-range date matches", "Range: bytes=0-1\r\nIf-Range: " + modified + "\r\n", 206, "01",
         "bytes 0-1/36"},
        {"if-range stale tag", "Range: bytes=0-1\r\nIf-Range: \"old\"\r\n", 200, CONTENT, ""},
        {"if-range weak tag", "Range: bytes=0-1\r\nIf-Range: W/" + tag + "\r\n", 200, CONTENT, ""},
        {"if-range old date", "Range: bytes=0-1\r\nIf-Range: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200, CONTENT,
         ""},
        {"if-none-match current", "If-None-Match: " + tag + "\r\n", 304, "", ""},
        {"if-none-match in a list", "If-None-Match: \"x\", " + tag + "\r\n", 304, "", ""},
        {"if-none-match star", "If-None-Match: *\r\n", 304, "", ""},
        {"if-none-match stale", "If-None-Match: \"old\"\r\n", 200, CONTENT, ""},
        {"if-modified-since now", "If-Modified-Since: " + modified + "\r\n", 304, "", ""},
        {"if-modified-since past", "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200, CONTENT, ""},
        {"if-modified-since unreadable", "If-Modified-Since: yesterday\r\n", 200, CONTENT, ""},
        {"none-match decides over modified-since",
         "If-None-Match: \"old\"\r\nIf-Modified-Since: " + modified + "\r\n", 200, CONTENT, ""},
    };
    for (const Case& row : cases) {
        std::string reply = get(url, row.headers);
        // Characters 9 to 11 are the code after "HTTP/1.1 ".
        EXPECT_EQ(statusOf(reply).substr(9, 3), std::to_string(row.status)) << row.label;
        // A 416 body is not checked.
        if (row.status != 416) {
            EXPECT_EQ(replyBody(reply), row.body) << row.label;
        }
        EXPECT_EQ(headerOf(reply, "Content-Range").value_or(""), row.contentRange) << row.label;
        if (row.status == 200 || row.status == 206) {
            // Content-Length must equal the bytes sent: for a 206 that is the range, e.g. 4 for
            // bytes=0-3.
            EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(row.body.size())) << row.label;
            EXPECT_EQ(headerOf(reply, "ETag"), tag) << row.label;
            EXPECT_EQ(headerOf(reply, "Accept-Ranges"), "bytes") << row.label;
        }
        if (row.status == 304) {
            EXPECT_EQ(headerOf(reply, "ETag"), tag) << row.label;
        }
    }
    // HEAD: the same head as GET, no body, and ranges are for GET only.
    std::string head = get(url, "Range: bytes=0-1\r\n", "HEAD");
    EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerOf(head, "Content-Length"), "36");
    EXPECT_EQ(replyBody(head), "");
    // An empty file: 200 with no bytes, and any range is beyond it.
    EXPECT_EQ(statusOf(get("/.kelvane/file/empty.txt")), "HTTP/1.1 200 OK");
    // For a 0-byte file even bytes=0- starts past the end.
    EXPECT_EQ(statusOf(get("/.kelvane/file/empty.txt", "Range: bytes=0-\r\n")),
              "HTTP/1.1 416 Range Not Satisfiable");
    // A changed file gets a new tag.
    writeFile(root("plain.txt"), CONTENT + "!");
    // value_or(tag) makes a missing ETag fail too, not only an unchanged one.
    EXPECT_NE(headerOf(get(url), "ETag").value_or(tag), tag);
}

TEST_F(FileReadTest, NamesArriveWholeAndNeverBreakTheHeader) {
    startServer();
    struct Case {
        const char* label;
        std::string urlPath;
        int status;
        std::string body;
        std::string disposition;
    };
    // filename= replaces each non-ASCII byte and each double quote with one underscore, so the
    // 2-byte accent gives "__" and the 6 CJK bytes give six. The space stays. filename* carries
    // the exact bytes percent-encoded. Encoded CR, LF, NUL, a broken escape or invalid UTF-8 give
    // 400. Folders and the root give 404.
    const Case cases[] = {
        {"space", "with%20space.txt", 200, "space",
         "attachment; filename=\"with space.txt\"; filename*=UTF-8''with%20space.txt"},
        {"accent", "caf%C3%A9.txt", 200, "accent",
         "attachment; filename=\"caf__.txt\"; filename*=UTF-8''caf%C3%A9.txt"},
        {"cjk", "%E6%96%87%E4%BB%B6.txt", 200, "cjk",
         "attachment; filename=\"______.txt\"; filename*=UTF-8''%E6%96%87%E4%BB%B6.txt"},
        {"quotes", "say%20%22hi%22.txt", 200, "quotes",
         "attachment; filename=\"say _hi_.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        {"in a folder", "sub/deep.bin", 200, "deep",
         "attachment; filename=\"deep.bin\"; filename*=UTF-8''deep.bin"},
        {"CR LF in the name", "a%0D%0ASet-Cookie:%20x=1", 400, "", ""},
        {"LF in the name", "plain.txt%0A", 400, "", ""},
        {"NUL", "plain.txt%00.png", 400, "", ""},
        {"bad escape", "plain%2.txt", 400, "", ""},
        {"invalid UTF-8", "caf%E9.txt", 400, "", ""},
        {"missing", "nothing.txt", 404, "", ""},
        {"a folder", "sub", 404, "", ""},
        {"the root", "", 404, "", ""},
        {"folder with space", "empty%20folder", 404, "", ""},
    };
    for (const Case& row : cases) {
        std::string reply = get("/.kelvane/file/" + row.urlPath);
        EXPECT_EQ(statusOf(reply).substr(9, 3), std::to_string(row.status)) << row.label;
        // No Set-Cookie may appear, which shows an encoded CRLF in the name never started a header
        // line.
        EXPECT_EQ(headerOf(reply, "Set-Cookie"), std::nullopt) << row.label;
        // Every reply, refusals included, carries nosniff and a sandbox policy.
        EXPECT_EQ(headerOf(reply, "X-Content-Type-Options"), "nosniff") << row.label;
        EXPECT_EQ(headerOf(reply, "Content-Security-Policy"), "sandbox") << row.label;
        if (row.status == 200) {
            EXPECT_EQ(replyBody(reply), row.body) << row.label;
            EXPECT_EQ(headerOf(reply, "Content-Disposition"), row.disposition) << row.label;
        }
    }
}

TEST_F(FileReadTest, MarkupIsNeverShownInline) {
    startServer();
    struct Case {
        const char* path;
        const char* type;
        const char* disposition;
    };
    // HTML and SVG are sent as octet-stream attachments even when "inline" is asked for. PNG and
    // text are inline only when "inline" appears in the query, even after another parameter.
    const Case cases[] = {
        {"page.html?inline", "application/octet-stream", "attachment"},
        {"image.svg?inline", "application/octet-stream", "attachment"},
        {"page.html", "application/octet-stream", "attachment"},
        {"photo.png?inline", "image/png", "inline"},
        {"photo.png", "image/png", "attachment"},
        {"plain.txt?inline", "text/plain; charset=utf-8", "inline"},
        {"plain.txt?x=1&inline", "text/plain; charset=utf-8", "inline"},
    };
    for (const Case& row : cases) {
        std::string reply = get(std::string("/.kelvane/file/") + row.path);
        EXPECT_EQ(statusOf(reply), "HTTP/1.1 200 OK") << row.path;
        EXPECT_EQ(headerOf(reply, "Content-Type"), row.type) << row.path;
        std::string disposition = headerOf(reply, "Content-Disposition").value_or("");
        // Only the part before the first ';' is compared, which is the disposition type.
        EXPECT_EQ(disposition.substr(0, disposition.find(';')), row.disposition) << row.path;
        EXPECT_EQ(headerOf(reply, "Content-Security-Policy"), "sandbox") << row.path;
        EXPECT_EQ(headerOf(reply, "X-Content-Type-Options"), "nosniff") << row.path;
    }
}

TEST_F(FileReadTest, NothingOutsideTheRootIsRead) {
    startServer();
    // Tries raw and encoded "..", an encoded slash or backslash, absolute paths, and both links.
    // "./plain.txt" is refused too, although it names a file inside the root.
    const char* attempts[] = {
        "/.kelvane/file/../outside/secret.txt",
        "/.kelvane/file/%2E%2E/outside/secret.txt",
        "/.kelvane/file/sub/../../outside/secret.txt",
        "/.kelvane/file/%2e%2e%2foutside%2fsecret.txt",
        "/.kelvane/file/..%5Coutside%5Csecret.txt",
        "/.kelvane/file//etc/passwd",
        "/.kelvane/file/%2Fetc%2Fpasswd",
        "/.kelvane/file/link-out",
        "/.kelvane/file/dir-out/secret.txt",
        "/.kelvane/file/./plain.txt",
    };
    for (const char* attempt : attempts) {
        std::string reply = get(attempt);
        std::string status = statusOf(reply);
        EXPECT_TRUE(status == "HTTP/1.1 400 Bad Request" || status == "HTTP/1.1 404 Not Found")
            << attempt << ": " << status;
        // "root:" would show the start of /etc/passwd.
        EXPECT_EQ(reply.find("secret"), std::string::npos) << attempt;
        EXPECT_EQ(reply.find("root:"), std::string::npos) << attempt;
    }
    // A URL longer than a request line holds is refused, never read as a shorter path.
    writeFile(root(std::string(200, 'a')), "cut");
    std::string longUrl = "/.kelvane/file/" + std::string(200, 'a') + "/" + std::string(1000, 'b');
    EXPECT_EQ(statusOf(get(longUrl)), "HTTP/1.1 400 Bad Request");
}

TEST_F(FileReadTest, OtherMethodsAreRefused) {
    startServer();
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        // Content-Length: 0 makes each body-carrying method a complete request.
        std::string reply = get("/.kelvane/file/plain.txt", "Content-Length: 0\r\n", method);
        EXPECT_EQ(statusOf(reply), "HTTP/1.1 405 Method Not Allowed") << method;
        EXPECT_EQ(headerOf(reply, "Allow"), "GET, HEAD") << method;
    }
    // The file still holds its content after PUT, DELETE and the rest.
    EXPECT_EQ(readFile(root("plain.txt")), CONTENT);
}

TEST_F(FileReadTest, TheAccessRulesOfTheCommandsApply) {
    startServer(registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\""), {"--require-password"});
    const std::string url = "/.kelvane/file/plain.txt";
    EXPECT_EQ(statusOf(get(url)), "HTTP/1.1 403 Forbidden");
    // A session cookie the server never issued is refused like no cookie at all.
    EXPECT_EQ(statusOf(get(url, "Cookie: kelvane-session=00000000000000000000000000000000\r\n")),
              "HTTP/1.1 403 Forbidden");
    std::string check =
        exchange(server->port(),
                 "POST / HTTP/1.1\r\n" + host() + "Command-ID: 3013\r\nContent-Length: 8\r\n\r\nSecret\r\n");
    std::smatch match;
    std::string cookie = headerOf(check, "Set-Cookie").value_or("");
    ASSERT_TRUE(std::regex_search(cookie, match, std::regex("kelvane-session=([0-9a-f]+)"))) << check;
    const std::string session = "Cookie: kelvane-session=" + match[1].str() + "\r\n";
    std::string reply = get(url, session);
    EXPECT_EQ(statusOf(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(reply), CONTENT);
    // A foreign Host (a rebound name) is refused even with the session.
    std::string foreign =
        exchange(server->port(), "GET " + url + " HTTP/1.1\r\nHost: evil.example\r\n" + session + "\r\n");
    EXPECT_EQ(statusOf(foreign), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(replyBody(foreign).find(CONTENT), std::string::npos);
}

TEST_F(FileReadTest, AForeignHostIsRefusedWithoutPassword) {
    startServer();
    // The Host check applies with no password set, too.
    std::string reply =
        exchange(server->port(), "GET /.kelvane/file/plain.txt HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    EXPECT_EQ(statusOf(reply), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(reply.find(CONTENT), std::string::npos);
}

} // namespace
