// Fuzz target: the parsers of the read path's request. Input: the first byte picks a file size
// (0, 1, 36 or 5 GB), the rest is split at the first LF into a URL and a Range value. Whatever the
// bytes: a decoded path has no empty, "." or ".." name and no control byte or separator inside a
// name; a range lies inside the file; a date that is read formats back to the same date; the
// Content-Disposition built from any name holds no CR, LF or NUL and no quote inside its quoted
// file name.
#include "server/http/ByteRange.h"
#include "server/http/FileReplyHeaders.h"
#include "server/http/HttpDate.h"
#include "server/http/UrlPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "read path: %s\n", what);
        std::abort();
    }
}

void checkDecodedPath(const std::string& path) {
    if (path.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string_view name = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        require(!name.empty() && name != "." && name != "..", "an empty, '.' or '..' name was decoded");
        for (char character : name)
            require(static_cast<uint8_t>(character) >= 0x20 && character != 0x7F && character != '\\',
                    "a control byte or separator inside a name");
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
}

void checkDisposition(std::string_view name) {
    std::string value = contentDispositionValue(Disposition::Attachment, name);
    for (char character : value)
        require(character != '\r' && character != '\n' && character != '\0',
                "a line end in Content-Disposition");
    size_t open = value.find('"');
    size_t close = value.find('"', open + 1);
    require(open != std::string::npos && close != std::string::npos, "the file name is not quoted");
    require(value.find('"', close + 1) == std::string::npos, "a quote inside the quoted file name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    constexpr int64_t SIZES[] = {0, 1, 36, 5000000000LL};
    const int64_t fileSize = SIZES[data[0] % 4];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t lineEnd = rest.find('\n');
    std::string_view url = rest.substr(0, lineEnd);
    std::string_view rangeValue =
        lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);

    std::string_view path = urlPathOf(url);
    require(path.size() + (urlQueryOf(url).size() + (path.size() < url.size() ? 1 : 0)) == url.size(),
            "the path and the query do not make up the URL");
    if (std::optional<std::string> decoded = decodeRootPath(path)) {
        checkDecodedPath(*decoded);
        checkDisposition(
            decoded->substr(decoded->rfind('/') == std::string::npos ? 0 : decoded->rfind('/') + 1));
    }
    checkDisposition(rest);

    ByteRangeRequest range = parseByteRange(rangeValue, fileSize);
    if (range.kind == ByteRangeRequest::Kind::Part)
        require(range.first >= 0 && range.first <= range.last && range.last < fileSize,
                "a range outside the file");
    if (std::optional<int64_t> date = parseHttpDate(rangeValue))
        require(parseHttpDate(formatHttpDate(*date)) == date, "a date does not format back to itself");
    return 0;
}
