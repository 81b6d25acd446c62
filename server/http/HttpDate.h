// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") to and from seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The date in the one form HTTP senders must use.
std::string formatHttpDate(int64_t secondsSince1970);

// Reads an IMF-fixdate; nothing for any other form or an impossible date (a client's date that
// cannot be read makes its condition count as absent).
std::optional<int64_t> parseHttpDate(std::string_view text);
