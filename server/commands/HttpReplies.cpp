// Status lines and the common headers of the plain HTTP replies under /.kelvane/.
#include "server/commands/HttpReplies.h"

#include "server/net/Connection.h"

#include <cstring>

namespace {

// No reply of ours is cached by a shared cache, none is sniffed into another type, and none can
// run script in the page's origin, whatever its bytes.
constexpr char COMMON_HEADERS[] = "Cache-Control: private, no-cache\r\n"
                                  "X-Content-Type-Options: nosniff\r\n"
                                  "Content-Security-Policy: sandbox\r\n"
                                  "Connection: close\r\n";

} // namespace

const char* reasonPhraseOf(int32_t status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

int32_t sendReplyHead(Connection& connection, int32_t status, const std::string& extraHeaders,
                      ReplyBody body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhraseOf(status) + "\r\n";
    head += COMMON_HEADERS;
    head += extraHeaders;
    if (body == ReplyBody::None && status != 304)
        head += "Content-Length: 0\r\n";
    head += "\r\n";
    connection.tally.replyStatus = status;
    int64_t sent = connection.sendAll(head.data(), static_cast<int64_t>(head.size()));
    if (sent == static_cast<int64_t>(head.size()))
        return 1;
    return sent < 0 ? -1 : 0;
}

void sendStatusReply(Connection& connection, int32_t status, const char* message,
                     const std::string& extraHeaders) {
    std::string body = std::string(message) + "\n";
    std::string headers = extraHeaders;
    headers += "Content-Type: text/plain; charset=utf-8\r\n";
    headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // A reply to HEAD is its head alone.
    if (sendReplyHead(connection, status, headers, ReplyBody::Follows) == 1 &&
        std::strcmp(connection.method, "HEAD") != 0)
        connection.sendAll(body.data(), static_cast<int64_t>(body.size()));
}
