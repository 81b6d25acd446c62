// Building the head of a command request.
#include "client/lib/RequestHead.h"

namespace kelvane::client {

namespace {
std::string hostHeaderValue(const std::string& host, uint16_t port) {
    bool ipv6Literal = host.find(':') != std::string::npos;
    return (ipv6Literal ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
} // namespace

std::string requestHead(const std::string& host, uint16_t port, int32_t commandId,
                        std::optional<int64_t> contentLength, const std::string& sessionToken) {
    std::string head = "POST / HTTP/1.1\r\nHost: " + hostHeaderValue(host, port) +
                       "\r\nCommand-ID: " + std::to_string(commandId) + "\r\n";
    // The token is only ever one the server set: hex digits, nothing that could end the line.
    if (!sessionToken.empty() && sessionToken.find_first_of("\r\n;") == std::string::npos)
        head += std::string("Cookie: ") + SESSION_COOKIE_NAME + "=" + sessionToken + "\r\n";
    if (contentLength)
        head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    head += "\r\n";
    return head;
}

} // namespace kelvane::client
