// HTTP GET over the client's socket: request head, status line, header lines, then the body.
#include "client/lib/HttpGet.h"

#include "client/lib/ClientSocket.h"
#include "client/lib/RequestHead.h"

#include <cctype>
#include <cstdlib>

namespace kelvane::client {

namespace {

// A reply head is at most this long; a longer one is malformed.
constexpr size_t HEAD_LIMIT = 64 * 1024;
// Each receive takes at most this many bytes into one buffer that is reused, so a reply head may
// arrive over several receives.
constexpr size_t RECEIVE_SIZE = 256 * 1024;

// Header names are matched without regard to ASCII case, so "content-length" finds
// "Content-Length".
bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (size_t index = 0; index < left.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(left[index])) !=
            std::tolower(static_cast<unsigned char>(right[index])))
            return false;
    return true;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing '\r' is dropped along with spaces and tabs, in case a line kept its carriage
    // return.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

// Parses "HTTP/1.1 200 OK" and the header lines; false when the head is not HTTP.
bool parseHead(std::string_view text, HttpReplyHead& head) {
    size_t lineEnd = text.find("\r\n");
    std::string_view statusLine = text.substr(0, lineEnd);
    // "HTTP/1.1 200 OK" passes: it has a space at index 8 and its status in indexes 9 to 11; atoi
    // gives 0 for non-digits, which the range check rejects.
    if (statusLine.substr(0, 5) != "HTTP/" || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    head.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    if (head.status < 100 || head.status > 599)
        return false;
    // Text ends with the last header's CRLF, so the final pass finds an empty line and npos and
    // ends; lines without a colon are skipped.
    while (lineEnd != std::string_view::npos) {
        size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        std::string_view line =
            text.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos)
            continue;
        // Repeated headers are all kept in arrival order; header() returns the first.
        head.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return true;
}

} // namespace

std::optional<std::string> HttpReplyHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// Bytes other than letters, digits and - . _ ~ become %XX in uppercase hex, one triplet per byte:
// a space becomes %20, and a two-byte UTF-8 letter becomes two triplets.
std::string encodeUrlName(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (char character : name) {
        auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || character == '-' || character == '.' || character == '_' ||
            character == '~') {
            encoded += character;
        } else {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

// Both '/' and '\' separate names and empty names are dropped, so "\a\\b c/" becomes "a/b%20c"
// with no leading slash; start may equal the size so that the name after the last separator is
// still taken.
std::string encodeUrlPath(std::string_view remotePath) {
    std::string encoded;
    size_t start = 0;
    while (start <= remotePath.size()) {
        size_t separator = remotePath.find_first_of("\\/", start);
        std::string_view name = remotePath.substr(
            start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
        if (!name.empty()) {
            if (!encoded.empty())
                encoded += '/';
            encoded += encodeUrlName(name);
        }
        if (separator == std::string_view::npos)
            break;
        start = separator + 1;
    }
    return encoded;
}

Outcome<HttpGetSummary> httpGet(const ClientOptions& options, const std::string& target,
                                const std::vector<std::string>& headerLines, const HeadCheck& onHead,
                                const ByteSink& sink) {
    Outcome<HttpGetSummary> outcome;
    auto fail = [&](ClientError error, std::string message) {
        outcome.error = error;
        outcome.message = std::move(message);
        return outcome;
    };
    // Line ends in header lines, and spaces or line ends in the target, are refused before
    // connecting, so no argument can add lines to the request.
    for (const std::string& line : headerLines)
        if (line.find_first_of("\r\n") != std::string::npos)
            return fail(ClientError::BadArgument, "a header line holds a line end");
    if (target.find_first_of("\r\n ") != std::string::npos)
        return fail(ClientError::BadArgument, "the URL holds a space or a line end");
    ClientSocket socket;
    if (!socket.connectTo(options.host, options.port, options.timeoutMilliseconds))
        return fail(ClientError::ConnectFailed, socket.lastProblem());
    // The command head names the server and carries the session; its command line is replaced.
    std::string commandHead = requestHead(options.host, options.port, 0, std::nullopt, options.sessionToken);
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    // The command head's first line is skipped; its other lines are copied, except Command-ID and
    // the empty line that ends the head, which is written after the extra header lines.
    std::string_view commandHeaders = std::string_view(commandHead).substr(commandHead.find("\r\n") + 2);
    for (size_t at = 0; at < commandHeaders.size();) {
        size_t end = commandHeaders.find("\r\n", at);
        std::string_view line = commandHeaders.substr(at, end - at);
        if (!line.empty() && line.substr(0, 11) != "Command-ID:")
            request += std::string(line) + "\r\n";
        at = end + 2;
    }
    for (const std::string& line : headerLines)
        request += line + "\r\n";
    request += "\r\n";
    if (socket.sendAll(request) != ClientSocket::Status::Done)
        return fail(ClientError::SendFailed, socket.lastProblem());

    std::string buffer(RECEIVE_SIZE, '\0');
    std::string head;
    size_t headEnd = std::string::npos;
    std::optional<uint64_t> expected;
    bool bodyWanted = true;
    std::string refusal;
    for (;;) {
        size_t received = 0;
        ClientSocket::Status status = socket.receiveSome(buffer.data(), buffer.size(), received);
        if (status == ClientSocket::Status::Closed)
            break;
        if (status == ClientSocket::Status::TimedOut)
            return fail(ClientError::TimedOut, "the server stayed silent");
        if (status != ClientSocket::Status::Done)
            return fail(ClientError::ReceiveFailed, socket.lastProblem());
        std::string_view piece(buffer.data(), received);
        if (headEnd == std::string::npos) {
            head.append(piece);
            headEnd = head.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                // The limit is checked only while the blank line is missing, so a head may pass it
                // by up to one receive before it is refused.
                if (head.size() > HEAD_LIMIT)
                    return fail(ClientError::MalformedReply, "the reply's head is too long");
                continue;
            }
            if (!parseHead(std::string_view(head).substr(0, headEnd + 2), outcome.value.head))
                return fail(ClientError::MalformedReply, "the reply is not HTTP");
            // A Content-Length that is not a number reads as 0, which means an empty body.
            if (auto length = outcome.value.head.header("Content-Length"))
                expected = std::strtoull(length->c_str(), nullptr, 10);
            // Bytes after the blank line arrived with the head and are handled as the first piece
            // of the body.
            piece = std::string_view(head).substr(headEnd + 4);
            // A 403 body is kept as the refusal text rather than going to the sink, and onHead is
            // not asked about it.
            if (outcome.value.head.status == 403) {
                refusal = std::string(piece);
                bodyWanted = false;
            } else if (onHead && !onHead(outcome.value.head)) {
                return outcome;
            }
        }
        if (!bodyWanted) {
            refusal.append(piece);
            continue;
        }
        // Bytes past the announced length are cut off: with 10 expected and 6 received, a 8-byte
        // piece keeps 4.
        if (expected && outcome.value.bodyBytes + piece.size() > *expected)
            piece = piece.substr(0, static_cast<size_t>(*expected - outcome.value.bodyBytes));
        if (!piece.empty() && !sink(piece.data(), piece.size()))
            return fail(ClientError::LocalFailure, "the received bytes could not be stored");
        outcome.value.bodyBytes += piece.size();
        // The loop ends once the announced length is reached, without waiting for the server to
        // close.
        if (expected && outcome.value.bodyBytes == *expected)
            break;
    }
    // A connection that closes before the blank line is NoReply when nothing came and ShortReply
    // when part of a head came.
    if (headEnd == std::string::npos)
        return fail(head.empty() ? ClientError::NoReply : ClientError::ShortReply,
                    "the reply ended in its head");
    if (outcome.value.head.status == 403)
        return fail(ClientError::Refused, trimmed(refusal.substr(0, refusal.find('\n'))));
    // A body cut short by a close is not an error here; complete is then false, and it is true
    // when the length was announced and met or when no length was announced.
    outcome.value.complete = !expected || outcome.value.bodyBytes == *expected;
    return outcome;
}

} // namespace kelvane::client
