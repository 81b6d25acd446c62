// The header lines a reply carrying a file's bytes needs: its media type, how it is shown and
// under which name it is saved.
#pragma once

#include <string>
#include <string_view>

// How the browser is asked to treat the file.
enum class Disposition { Attachment, Inline };

struct MediaType {
    const char* name;
    // True for the types a browser shows without running anything of the file (images but SVG,
    // audio, video, PDF, plain text); only these may be shown inline.
    bool safeInline;
};

// The media type for a file name, by its extension (ASCII case ignored);
// application/octet-stream for every name not known.
MediaType mediaTypeFor(std::string_view fileName);

// The Content-Disposition value: "attachment" or "inline", then filename="..." with an ASCII
// stand-in (every byte outside printable ASCII, '"', '\\' and '%' become '_') and filename*=
// UTF-8''... with the name percent-encoded (RFC 5987), so that no byte of the name can end the
// header or add one.
std::string contentDispositionValue(Disposition disposition, std::string_view fileName);
