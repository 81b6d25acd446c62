// Parsing of a single byte range (bytes=a-b, bytes=a-, bytes=-n).
#include "server/http/ByteRange.h"

#include <cstdint>

namespace {

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Only spaces and tabs are removed, at both ends, so " bytes = 0-9 " still parses: the unit and
// the range are each trimmed again after the split at '='.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits only, at least one, at most 18 (so the value always fits); -1 otherwise.
int64_t decimalOf(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return -1;
    int64_t value = 0;
    for (char character : text) {
        if (!isDigit(character))
            return -1;
        value = value * 10 + (character - '0');
    }
    return value;
}

// Compares with "bytes" ignoring ASCII case, so "Bytes" and "BYTES" match; adding 32 turns 'A'-'Z'
// into 'a'-'z' and leaves every other byte as it is.
bool unitIsBytes(std::string_view unit) {
    constexpr std::string_view BYTES = "bytes";
    if (unit.size() != BYTES.size())
        return false;
    for (size_t index = 0; index < unit.size(); ++index) {
        char lower =
            unit[index] >= 'A' && unit[index] <= 'Z' ? static_cast<char>(unit[index] + 32) : unit[index];
        if (lower != BYTES[index])
            return false;
    }
    return true;
}

} // namespace

// Any value that does not parse returns whole, the default Whole with both positions 0. The value
// splits at its first '=' and the range at its first '-', so "bytes=1-2-3" leaves "2-3" as the
// last text, which decimalOf refuses.
ByteRangeRequest parseByteRange(std::string_view value, int64_t size) {
    using Kind = ByteRangeRequest::Kind;
    ByteRangeRequest whole;
    value = trimmed(value);
    size_t equals = value.find('=');
    if (equals == std::string_view::npos || !unitIsBytes(trimmed(value.substr(0, equals))))
        return whole;
    std::string_view range = trimmed(value.substr(equals + 1));
    // Several ranges would need a multipart reply; the whole file serves the client as well.
    if (range.find(',') != std::string_view::npos)
        return whole;
    size_t dash = range.find('-');
    if (dash == std::string_view::npos)
        return whole;
    std::string_view firstText = range.substr(0, dash);
    std::string_view lastText = range.substr(dash + 1);
    // Suffix form, with size 1000: "-300" gives Part 700..999, "-5000" gives 0..999, and "-0"
    // gives Unsatisfiable, as does any suffix of an empty file.
    if (firstText.empty()) {
        int64_t suffix = decimalOf(lastText);
        if (suffix < 0)
            return whole;
        if (suffix == 0 || size == 0)
            return {Kind::Unsatisfiable};
        return {Kind::Part, suffix >= size ? 0 : size - suffix, size - 1};
    }
    int64_t first = decimalOf(firstText);
    if (first < 0)
        return whole;
    // An open end ("bytes=500-") keeps INT64_MAX, which the final clamp turns into size - 1.
    int64_t last = INT64_MAX;
    if (!lastText.empty()) {
        last = decimalOf(lastText);
        // A reversed range such as "9-3" is malformed and sends the whole file, not a 416.
        if (last < 0 || last < first)
            return whole;
    }
    // With size 1000, "1000-" is Unsatisfiable, while "500-2000" gives Part 500..999; with an
    // empty file every "a-" form is Unsatisfiable.
    if (first >= size)
        return {Kind::Unsatisfiable};
    return {Kind::Part, first, last >= size ? size - 1 : last};
}
