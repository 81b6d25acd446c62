// ASCII case folding for protocol names (header names, URLs, file endings, registry names).
#pragma once

namespace platform {

// The lower-case form of an ASCII capital; every other byte as it is.
constexpr char asciiLower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// Whether the two NUL-terminated texts are equal when ASCII case is ignored (bytes beyond ASCII
// must match exactly).
constexpr bool equalsIgnoringAsciiCase(const char* left, const char* right) {
    for (; *left != '\0' && *right != '\0'; ++left, ++right)
        if (asciiLower(*left) != asciiLower(*right))
            return false;
    return *left == *right;
}

} // namespace platform
