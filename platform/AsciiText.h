// ASCII case folding for protocol names (header names, URLs, file endings, registry names).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The lower-case form of an ASCII capital; every other byte as it is.
constexpr char asciiLower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// Whether the two texts are equal when ASCII case is ignored (bytes beyond ASCII must match
// exactly).
constexpr bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (asciiLower(left[i]) != asciiLower(right[i]))
            return false;
    return true;
}

} // namespace platform
