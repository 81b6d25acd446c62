// Plain HTTP GET of the server's extension URLs (the read path, archives), with the Host header
// and the session cookie that the commands send.
#pragma once

#include "client/lib/CommandClient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::client {

struct HttpReplyHead {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header called name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpGetSummary {
    HttpReplyHead head;
    uint64_t bodyBytes = 0;
    // True when the body ended as announced: all of Content-Length, or the server's close when
    // there was none.
    bool complete = false;
};

// Returns false to refuse the body (the exchange then ends without reading it).
using HeadCheck = std::function<bool(const HttpReplyHead& head)>;

// GET target (a path and query, already encoded) with the extra header lines (each without line
// end). The head goes to onHead once it has arrived; the body to sink. A 403 is ClientError::Refused
// with the server's line as message; every other status is handed to onHead.
Outcome<HttpGetSummary> httpGet(const ClientOptions& options, const std::string& target,
                                const std::vector<std::string>& headerLines, const HeadCheck& onHead,
                                const ByteSink& sink);

// A server path ("a\\b c.txt" or "a/b c.txt") as a URL path: names percent-encoded as UTF-8, '/'
// between them.
std::string encodeUrlPath(std::string_view remotePath);
// One name percent-encoded (letters, digits and "-._~" stay).
std::string encodeUrlName(std::string_view name);

} // namespace kelvane::client
