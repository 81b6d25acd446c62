// Upload keys made from a local file's name, size and modification time.
#include "client/lib/UploadKey.h"

#include <cstdio>

namespace kelvane::client {

std::string uploadKeyOf(std::string_view fileName, uint64_t size, uint64_t modifiedNanoseconds) {
    constexpr size_t NAME_PART = 28;
    std::string key;
    for (char c : fileName) {
        if (key.size() == NAME_PART)
            break;
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        key += plain ? c : '_';
    }
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "-%llx-%llx", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modifiedNanoseconds));
    return key + numbers;
}

} // namespace kelvane::client
