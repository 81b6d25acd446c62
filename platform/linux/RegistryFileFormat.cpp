// Parser and writer of the .reg text form: header, [sections], "name"=data lines.
#include "platform/linux/RegistryFileFormat.h"

#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"
#include "platform/Registry.h"
#include "platform/TextCodePage.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace platform {

namespace {

// Either header is accepted as the first meaningful line, but formatRegistryText always writes the
// version 5 one.
constexpr std::string_view HEADER_VERSION_5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view HEADER_VERSION_4 = "REGEDIT4";
// Section paths must begin with one of these roots, compared ignoring ASCII case.
constexpr std::string_view ROOT_NAMES[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT",
                                           "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
// Hex lists are wrapped like regedit's, so that long values stay readable.
constexpr size_t HEX_LINE_WIDTH = 77;

// The file's text as UTF-8; false when its encoding is not one we read.
bool decodeFile(std::string_view bytes, std::string& text) {
    // A UTF-16 little-endian byte-order mark selects wide decoding; the loop starts at 2 so the
    // mark itself is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // An odd byte count cannot be whole UTF-16 units, so the file is refused and
        // parseRegistryText marks it damaged with nothing read.
        if (bytes.size() % 2 != 0)
            return false;
        std::u16string wide;
        wide.reserve(bytes.size() / 2);
        // Each unit is the low byte then the high byte; for example 0x41 0x00 gives u'A'.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        text = utf8FromWide(wide);
        return true;
    }
    // A UTF-8 byte-order mark is dropped; any other bytes are taken as they are and checked line
    // by line later with isValidUtf8.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    text.assign(bytes);
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing '\r' is trimmed too, so CRLF lines still compare equal to the headers.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Returns -1 for a non-hex character; callers test for below zero before using the value.
int hexDigit(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    character = asciiLower(character);
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    return -1;
}

// Reads a quoted text with the escapes \\ and \" starting at text[0] == '"'; sets used to the
// characters taken, closing quote included.
bool readQuoted(std::string_view text, std::string& result, size_t& used) {
    if (text.empty() || text[0] != '"')
        return false;
    result.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        char character = text[i];
        if (character == '"') {
            used = i + 1;
            return true;
        }
        if (character == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return false;
            character = text[++i];
        }
        result.push_back(character);
    }
    // Running out of text before a closing quote is a failure.
    return false;
}

bool readHexList(std::string_view text, std::vector<uint8_t>& data) {
    data.clear();
    text = trim(text);
    // An empty list is valid and gives zero bytes, as in a bare "hex:".
    if (text.empty())
        return true;
    for (;;) {
        size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        // Each item must be exactly two hex digits after trimming, so "1" or "001" fail, and a
        // trailing comma leaves an empty item that fails.
        if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0)
            return false;
        data.push_back(static_cast<uint8_t>(hexDigit(item[0]) * 16 + hexDigit(item[1])));
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

std::vector<uint8_t> utf16Bytes(std::string_view text, bool& ok) {
    std::u16string wide(text.size() + 1, u'\0');
    long units = narrowToWide(text.data(), text.size(), wide.data(), wide.size());
    ok = units >= 0;
    std::vector<uint8_t> bytes;
    for (long i = 0; ok && i < units; ++i) {
        bytes.push_back(static_cast<uint8_t>(wide[static_cast<size_t>(i)] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(wide[static_cast<size_t>(i)] >> 8));
    }
    // The two zero bytes form the terminating UTF-16 NUL. They are added even when conversion
    // failed, in which case ok is false and callers refuse the bytes.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Parses the data after "=": a quoted text, dword:, hex: or hex(N):.
bool readValueData(std::string_view text, RegistryValue& value) {
    text = trim(text);
    if (!text.empty() && text[0] == '"') {
        std::string content;
        size_t used = 0;
        if (!readQuoted(text, content, used) || !trim(text.substr(used)).empty())
            return false;
        bool ok = false;
        value.type = REGISTRY_TYPE_SZ;
        value.data = utf16Bytes(content, ok);
        return ok;
    }
    // At most eight hex digits, so the number fits 32 bits. For example, dword:0000002a gives 42,
    // stored as 2a 00 00 00.
    if (text.substr(0, 6) == "dword:") {
        std::string_view digits = text.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t number = 0;
        for (char digit : digits) {
            if (hexDigit(digit) < 0)
                return false;
            number = number * 16 + static_cast<uint32_t>(hexDigit(digit));
        }
        value.type = REGISTRY_TYPE_DWORD;
        value.data.assign(4, 0);
        storeLittleEndian32(value.data.data(), number);
        return true;
    }
    if (text.substr(0, 4) == "hex:") {
        value.type = REGISTRY_TYPE_BINARY;
        return readHexList(text.substr(4), value.data);
    }
    // N is the type in hex. A close of 4 means N is empty, and a close past 12 means more than
    // eight digits. For example, hex(7):41,00 gives type 7 with bytes 41 00.
    if (text.substr(0, 4) == "hex(") {
        size_t close = text.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12)
            return false;
        uint32_t type = 0;
        for (char digit : text.substr(4, close - 4)) {
            if (hexDigit(digit) < 0)
                return false;
            type = type * 16 + static_cast<uint32_t>(hexDigit(digit));
        }
        value.type = type;
        return readHexList(text.substr(close + 2), value.data);
    }
    return false;
}

bool readValueLine(std::string_view line, RegistryValue& value) {
    size_t used = 0;
    // The caller never passes an empty line. '@' names the default value; a quoted empty name is
    // refused, so an empty name only ever comes from '@'.
    if (line[0] == '@') {
        value.name.clear();
        used = 1;
    } else if (!readQuoted(line, value.name, used) || value.name.empty()) {
        return false;
    }
    std::string_view rest = trim(line.substr(used));
    if (rest.empty() || rest[0] != '=')
        return false;
    return readValueData(rest.substr(1), value);
}

// A root name must stand alone or be followed by a backslash, so "HKEY_USERSX" is refused.
bool isKnownRootPath(std::string_view path) {
    for (std::string_view root : ROOT_NAMES) {
        if (path.size() >= root.size() && sameRegistryName(path.substr(0, root.size()), root) &&
            (path.size() == root.size() || path[root.size()] == '\\'))
            return true;
    }
    return false;
}

// Splits the text into lines, joining a hex list's continuation lines (ended with '\'). Each line
// is looked at once, so that the time grows with the text's length only.
std::vector<std::string> logicalLines(std::string_view text) {
    std::vector<std::string> lines;
    bool continues = false;
    bool hexLine = false; // the logical line under way holds "=hex"
    size_t start = 0;
    // Using <= also processes the piece after the last newline, so "a\n" gives the lines "a" and
    // "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = trim(line);
        if (continues) {
            lines.back().append(trimmed);
        } else {
            lines.emplace_back(line);
            hexLine = line.find("=hex") != std::string_view::npos;
        }
        continues = !trimmed.empty() && trimmed.back() == '\\' && hexLine;
        if (continues)
            lines.back().pop_back();
        start = end + 1;
    }
    return lines;
}

// A name with its ASCII letters in lower case, as names are compared.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& character : folded)
        character = asciiLower(character);
    return folded;
}

// Finds sections and values by name in constant time while a document is parsed.
class DocumentIndex {
  public:
    explicit DocumentIndex(RegistryDocument& target) : document(target) {}

    // The section's index, the section added when new.
    size_t section(std::string_view path) {
        // The key is the case-folded path, so paths differing only in ASCII case share one
        // section, and the first spelling is kept. values grows alongside sections so both use the
        // same index.
        auto [place, added] = sections.try_emplace(foldedName(path), document.sections.size());
        if (added) {
            document.sections.push_back(RegistrySection{std::string(path), {}});
            values.emplace_back();
        }
        return place->second;
    }

    void store(size_t sectionIndex, RegistryValue value) {
        RegistrySection& target = document.sections[sectionIndex];
        // A repeated name, ignoring ASCII case, replaces the earlier value in its original
        // position, so the file's last line for a name wins.
        auto [place, added] = values[sectionIndex].try_emplace(foldedName(value.name), target.values.size());
        if (added)
            target.values.push_back(std::move(value));
        else
            target.values[place->second] = std::move(value);
    }

  private:
    RegistryDocument& document;
    std::unordered_map<std::string, size_t> sections;
    std::vector<std::unordered_map<std::string, size_t>> values; // per section
};

std::string escapeQuoted(std::string_view text) {
    std::string result = "\"";
    for (char character : text) {
        if (character == '\\' || character == '"')
            result.push_back('\\');
        result.push_back(character);
    }
    result.push_back('"');
    return result;
}

// The text of a REG_SZ value when its bytes are exactly that text in UTF-16 and one NUL, and the
// text survives the quoted form (no line breaks, no NUL inside, no unpaired surrogates).
bool readableText(const RegistryValue& value, std::string& text) {
    const std::vector<uint8_t>& data = value.data;
    if (value.type != REGISTRY_TYPE_SZ || data.size() < 2 || data.size() % 2 != 0 ||
        data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    std::u16string wide;
    // The loop stops before the final unit, the terminating NUL already checked above.
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        auto unit = static_cast<char16_t>(loadLittleEndian16(&data[i]));
        if (unit == 0 || unit == u'\r' || unit == u'\n')
            return false;
        wide.push_back(unit);
    }
    text = utf8FromWide(wide);
    bool exact = false;
    // The text must convert back to exactly the same bytes; units that do not survive the round
    // trip make the value be written as hex instead.
    return utf16Bytes(text, exact) == data && exact;
}

void appendData(std::string& line, std::string& output, const RegistryValue& value) {
    std::string text;
    if (readableText(value, text)) {
        line += escapeQuoted(text);
    } else if (value.type == REGISTRY_TYPE_DWORD && value.data.size() == 4) {
        char digits[16];
        // Always eight digits, within the parser's limit for dword:.
        std::snprintf(digits, sizeof digits, "dword:%08x", loadLittleEndian32(value.data.data()));
        line += digits;
    } else {
        char prefix[24];
        // A REG_SZ that fails readableText also falls through to here and is written as
        // hex(1)-style data with its own type number.
        if (value.type == REGISTRY_TYPE_BINARY)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        line += prefix;
        for (size_t i = 0; i < value.data.size(); ++i) {
            char item[4];
            std::snprintf(item, sizeof item, "%02x", value.data[i]);
            line += item;
            if (i + 1 < value.data.size()) {
                line += ',';
                // The line breaks only after a comma once it reaches the width. The backslash and
                // CRLF end the piece, the next piece starts with two spaces, and logicalLines
                // rejoins them because the line holds "=hex".
                if (line.size() >= HEX_LINE_WIDTH) {
                    output += line + "\\\r\n";
                    line = "  ";
                }
            }
        }
    }
}

} // namespace

// Only ASCII letters are folded; all other bytes, including UTF-8 sequences, must match exactly.
bool sameRegistryName(std::string_view first, std::string_view second) {
    if (first.size() != second.size())
        return false;
    for (size_t i = 0; i < first.size(); ++i)
        if (asciiLower(first[i]) != asciiLower(second[i]))
            return false;
    return true;
}

// Linear search that returns the first match; DocumentIndex keeps parsed documents free of
// case-only duplicates.
const RegistrySection* findSection(const RegistryDocument& document, std::string_view path) {
    for (const RegistrySection& section : document.sections)
        if (sameRegistryName(section.path, path))
            return &section;
    return nullptr;
}

const RegistryValue* findValue(const RegistrySection& section, std::string_view name) {
    for (const RegistryValue& value : section.values)
        if (sameRegistryName(value.name, name))
            return &value;
    return nullptr;
}

// The non-const overloads reuse the const search; the pointer returned points into the caller's
// own non-const document.
RegistrySection* findSection(RegistryDocument& document, std::string_view path) {
    return const_cast<RegistrySection*>(findSection(static_cast<const RegistryDocument&>(document), path));
}

RegistryValue* findValue(RegistrySection& section, std::string_view name) {
    return const_cast<RegistryValue*>(findValue(static_cast<const RegistrySection&>(section), name));
}

// Adding a section may move the vector, so references from earlier calls must not be kept across
// this call.
RegistrySection& sectionFor(RegistryDocument& document, std::string_view path) {
    if (RegistrySection* existing = findSection(document, path))
        return *existing;
    document.sections.push_back(RegistrySection{std::string(path), {}});
    return document.sections.back();
}

// A match replaces the whole value, name spelling included, in its existing position.
void storeValue(RegistrySection& section, RegistryValue value) {
    if (RegistryValue* existing = findValue(section, value.name))
        *existing = std::move(value);
    else
        section.values.push_back(std::move(value));
}

// damaged is set by any skipped or doubtful line, but parsing continues, so every readable value
// still lands in the document.
RegistryDocument parseRegistryText(std::string_view bytes, bool& damaged) {
    RegistryDocument document;
    damaged = false;
    std::string text;
    if (!decodeFile(bytes, text)) {
        damaged = true;
        return document;
    }
    bool headerSeen = false;
    DocumentIndex index(document);
    constexpr size_t NO_SECTION = SIZE_MAX;
    size_t current = NO_SECTION;
    for (const std::string& rawLine : logicalLines(text)) {
        std::string_view line = trim(rawLine);
        if (line.empty() || line[0] == ';')
            continue;
        if (!isValidUtf8(line.data(), line.size())) {
            damaged = true;
            continue;
        }
        // The first meaningful line must be a header; if it is not, damaged is set and the line is
        // parsed as an ordinary line.
        if (!headerSeen) {
            headerSeen = true;
            if (line == HEADER_VERSION_5 || line == HEADER_VERSION_4)
                continue;
            damaged = true;
        }
        if (line[0] == '[') {
            // current is reset first, so values after a bad section line are refused rather than
            // landing in the previous section.
            current = NO_SECTION;
            std::string_view path = line.substr(1);
            if (path.empty() || path.back() != ']') {
                damaged = true;
                continue;
            }
            path.remove_suffix(1);
            // "[-...]" removes a key when a file is imported; a store never holds one.
            if (!isKnownRootPath(path)) {
                damaged = true;
                continue;
            }
            current = index.section(path);
            continue;
        }
        RegistryValue value;
        // A value line before any valid section has nowhere to go and is counted as damage.
        if (current == NO_SECTION || !readValueLine(line, value)) {
            damaged = true;
            continue;
        }
        index.store(current, std::move(value));
    }
    return document;
}

std::string formatRegistryText(const RegistryDocument& document) {
    // The output always has the version 5 header, CRLF line ends, and a blank line after each
    // section, which parseRegistryText reads back.
    std::string output(HEADER_VERSION_5);
    output += "\r\n\r\n";
    for (const RegistrySection& section : document.sections) {
        output += "[" + section.path + "]\r\n";
        for (const RegistryValue& value : section.values) {
            // An empty name is written as @, the form readValueLine turns back into an empty name.
            std::string line = value.name.empty() ? "@=" : escapeQuoted(value.name) + "=";
            appendData(line, output, value);
            output += line + "\r\n";
        }
        output += "\r\n";
    }
    return output;
}

} // namespace platform
