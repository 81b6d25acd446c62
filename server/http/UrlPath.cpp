// Strict percent-decoding of URL paths: a malformed path is refused, never guessed at.
#include "server/http/UrlPath.h"

#include <cstdint>

namespace {

int hexValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;
        }
        if (at + length > text.size())
            return false;
        for (size_t index = 1; index < length; ++index) {
            const auto next = static_cast<uint8_t>(text[at + index]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

} // namespace

std::string_view urlPathOf(std::string_view url) {
    return url.substr(0, url.find('?'));
}

std::string_view urlQueryOf(std::string_view url) {
    size_t mark = url.find('?');
    return mark == std::string_view::npos ? std::string_view() : url.substr(mark + 1);
}

std::optional<std::string> percentDecode(std::string_view encoded) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (size_t at = 0; at < encoded.size(); ++at) {
        char character = encoded[at];
        if (character == '%') {
            if (at + 2 >= encoded.size())
                return std::nullopt;
            int high = hexValue(encoded[at + 1]);
            int low = hexValue(encoded[at + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            character = static_cast<char>(high * 16 + low);
            at += 2;
        }
        if (character == '\0')
            return std::nullopt;
        decoded += character;
    }
    if (!isValidUtf8(decoded))
        return std::nullopt;
    return decoded;
}

std::optional<std::string> decodeRootPath(std::string_view encodedPath) {
    std::string joined;
    if (encodedPath.empty())
        return joined;
    size_t start = 0;
    for (;;) {
        size_t slash = encodedPath.find('/', start);
        std::string_view encodedName = encodedPath.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        std::optional<std::string> name = percentDecode(encodedName);
        if (!name || name->empty() || *name == "." || *name == "..")
            return std::nullopt;
        for (char character : *name)
            if (character == '/' || character == '\\' || static_cast<uint8_t>(character) < 0x20 ||
                character == 0x7F)
                return std::nullopt;
        if (!joined.empty())
            joined += '/';
        joined += *name;
        if (slash == std::string_view::npos)
            return joined;
        start = slash + 1;
    }
}

bool queryHasParameter(std::string_view query, std::string_view name) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        std::string_view parameter =
            query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (parameter.substr(0, parameter.find('=')) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}
