// Parsing of reply headers.
#include "client/lib/ReplyHeader.h"

#include "platform/AsciiText.h"

#include <charconv>

namespace kelvane::client {

namespace {

// "HTTP/x.y NNN text": the number, or nullopt when the line is not a status line.
std::optional<int> parseStatusLine(std::string_view line) {
    // Only the "HTTP/" prefix and the number after the first space are checked. "HTTP/1.1 200 OK"
    // gives 200, and "HTTP/1.1 200OK" also gives 200 because from_chars stops at the first
    // non-digit. "HTTP/1.1 abc" and "HTTP/1.1 42" give nothing.
    if (line.substr(0, 5) != "HTTP/")
        return std::nullopt;
    size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(space + 1);
    int status = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    if (error != std::errc() || end == rest.data() || status < 100 || status > 999)
        return std::nullopt;
    return status;
}

} // namespace

std::optional<std::string> ReplyHeader::value(std::string_view name) const {
    // The scan is linear, so with duplicate fields the first one received wins.
    for (const auto& [fieldName, fieldValue] : fields) {
        if (platform::equalsIgnoringAsciiCase(fieldName, name))
            return fieldValue;
    }
    return std::nullopt;
}

std::optional<int32_t> ReplyHeader::commandId() const {
    std::optional<std::string> text = value("Command-ID");
    if (!text)
        return std::nullopt;
    // Blanks and one leading '+' are dropped, then all of the rest must be a decimal int32. "
    // +3104 " gives 3104, while "3104x" or a value beyond the int32 range gives nothing.
    std::string_view digits = *text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return number;
}

std::pair<std::string, std::string> splitHeaderField(std::string_view line) {
    // A line with no colon becomes a name with an empty value. Only one space after the colon is
    // skipped, so "A:  b" gives " b"; trailing blanks stay.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {std::string(line), std::string()};
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return {std::string(line.substr(0, colon)), std::string(value)};
}

// Bytes are taken one at a time, and the loop ends as soon as the state leaves Incomplete. The
// returned count therefore marks where the body begins in this chunk. Length is checked before
// storing: a line of 8192 bytes (a CR counts) passes, and its 8193rd byte is refused.
size_t ReplyHeaderParser::feed(const char* data, size_t size) {
    size_t consumed = 0;
    while (consumed < size && currentState == State::Incomplete) {
        char byte = data[consumed++];
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            finishLine();
            continue;
        }
        if (line.size() >= MAX_LINE_LENGTH) {
            refuse("a reply header line is longer than " + std::to_string(MAX_LINE_LENGTH) + " bytes");
            break;
        }
        line.push_back(byte);
    }
    return consumed;
}

void ReplyHeaderParser::finishLine() {
    // The count includes the status line and the closing empty line, so a header of 256 lines in
    // all passes and a 257th line is refused.
    if (++lineCount > MAX_LINES) {
        refuse("the reply header has more than " + std::to_string(MAX_LINES) + " lines");
        return;
    }
    // The first line must be the status line. An empty line completes the header only after it, so
    // an empty first line is refused.
    if (parsed.statusLine.empty()) {
        std::optional<int> status = parseStatusLine(line);
        if (!status) {
            refuse("the reply does not begin with an HTTP status line");
            return;
        }
        parsed.statusLine = line;
        parsed.status = *status;
    } else if (line.empty()) {
        currentState = State::Complete;
    } else {
        parsed.fields.push_back(splitHeaderField(line));
    }
    line.clear();
}

void ReplyHeaderParser::refuse(std::string why) {
    // Once Malformed, feed consumes nothing more, since its loop needs Incomplete.
    currentState = State::Malformed;
    reason = std::move(why);
}

} // namespace kelvane::client
