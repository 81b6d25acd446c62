// The path part of a URL under a route prefix, percent-decoded into names under the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The part of a URL before its query ('?') and the query itself (without the '?').
std::string_view urlPathOf(std::string_view url);
std::string_view urlQueryOf(std::string_view url);

// Decodes one percent-encoded text: nothing when an escape is not '%' and two hexadecimal
// digits, or when the result holds a NUL byte or is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view encoded);

// Decodes a path of names separated by '/' (each name percent-encoded) into the names joined by
// '/'. Nothing (a 400 for the client) when a name is empty (a leading, doubled or trailing '/'),
// is "." or "..", or decodes to a text holding '/', '\' (both separators of the file system) or a
// control character, or when any name fails percentDecode. The empty path (no names) is allowed
// and names the root.
std::optional<std::string> decodeRootPath(std::string_view encodedPath);

// True when the query holds the parameter name (alone, "name" or "name=value"), '&' between.
bool queryHasParameter(std::string_view query, std::string_view name);
