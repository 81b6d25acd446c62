// The names of the features that this server offers beyond the commands 3000-3016.
#pragma once

#include <array>
#include <string_view>

// One name per extension, added with the feature's code; clients look for the names they know.
inline constexpr std::array<std::string_view, 1> SERVER_FEATURES{"search"};
