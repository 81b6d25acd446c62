// Media types by extension and the Content-Disposition of file replies.
#include "server/http/FileReplyHeaders.h"

#include <array>
#include <cstdint>

namespace {

// One row of the table: an extension, written in lower case, and the media type it maps to.
struct KnownType {
    std::string_view extension;
    MediaType type;
};

// Markup (HTML, SVG, XML) and scripts are absent on purpose: they are always sent as
// application/octet-stream attachments, so no file can run in the page's origin.
constexpr std::array<KnownType, 27> KNOWN_TYPES{{
    {"png", {"image/png", true}},
    {"jpg", {"image/jpeg", true}},
    {"jpeg", {"image/jpeg", true}},
    {"gif", {"image/gif", true}},
    {"webp", {"image/webp", true}},
    {"bmp", {"image/bmp", true}},
    {"ico", {"image/x-icon", true}},
    {"avif", {"image/avif", true}},
    {"mp3", {"audio/mpeg", true}},
    {"ogg", {"audio/ogg", true}},
    {"oga", {"audio/ogg", true}},
    {"wav", {"audio/wav", true}},
    {"flac", {"audio/flac", true}},
    {"m4a", {"audio/mp4", true}},
    {"opus", {"audio/ogg", true}},
    {"mp4", {"video/mp4", true}},
    {"m4v", {"video/mp4", true}},
    {"webm", {"video/webm", true}},
    {"ogv", {"video/ogg", true}},
    {"mov", {"video/quicktime", true}},
    {"pdf", {"application/pdf", true}},
    {"txt", {"text/plain; charset=utf-8", true}},
    {"log", {"text/plain; charset=utf-8", true}},
    {"md", {"text/plain; charset=utf-8", true}},
    {"csv", {"text/plain; charset=utf-8", true}},
    {"zip", {"application/zip", false}},
    {"gz", {"application/gzip", false}},
}};

// Lowers only ASCII 'A'-'Z', so bytes of non-ASCII names compare unchanged.
char lowerAscii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32) : character;
}

// Only text is lowered, so lower must already be lower case, as every extension in KNOWN_TYPES is.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (size_t index = 0; index < text.size(); ++index)
        if (lowerAscii(text[index]) != lower[index])
            return false;
    return true;
}

// RFC 5987 attr-char: letters, digits and "!#$&+-.^_`|~" stay; every other byte is %XX.
bool isAttributeCharacter(char character) {
    if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
        (character >= '0' && character <= '9'))
        return true;
    return std::string_view("!#$&+-.^_`|~").find(character) != std::string_view::npos;
}

} // namespace

// The extension is what follows the last dot: "Photo.Final.JPG" gives "JPG", which matches "jpg"
// and returns image/jpeg; "archive.tar.gz" gives "gz". A name with no dot, or one ending in a dot,
// matches no row and gets application/octet-stream. The table is searched in order, and the first
// row that matches is returned.
MediaType mediaTypeFor(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = fileName.substr(dot + 1);
        for (const KnownType& known : KNOWN_TYPES)
            if (equalsIgnoringCase(extension, known.extension))
                return known.type;
    }
    return {"application/octet-stream", false};
}

// The caller picks the disposition; safeInline is not checked here. For the name a "b".txt the
// value ends with filename="a _b_.txt"; filename*=UTF-8''a%20%22b%22.txt, since a space is plain
// in the first form but is not an attr-char.
std::string contentDispositionValue(Disposition disposition, std::string_view fileName) {
    std::string value = disposition == Disposition::Inline ? "inline" : "attachment";
    value += "; filename=\"";
    for (char character : fileName) {
        // The cast to uint8_t makes bytes of 0x80 and above compare as large values, not as
        // negative chars, so each byte of a UTF-8 sequence becomes '_'.
        const auto byte = static_cast<uint8_t>(character);
        bool plain = byte >= 0x20 && byte < 0x7F && character != '"' && character != '\\' && character != '%';
        value += plain ? character : '_';
    }
    value += "\"; filename*=UTF-8''";
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char character : fileName) {
        if (isAttributeCharacter(character)) {
            value += character;
        } else {
            // Each byte is written high nibble first, in upper-case hex: 0xC3 becomes "%C3", so a
            // two-byte UTF-8 letter becomes two escapes.
            const auto byte = static_cast<uint8_t>(character);
            value += '%';
            value += HEX[byte >> 4];
            value += HEX[byte & 0x0F];
        }
    }
    return value;
}
