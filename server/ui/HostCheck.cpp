// Parsing of Host, Origin and Cookie values for the access rules.
#include "server/ui/HostCheck.h"

#include "platform/AsciiText.h"
#include "platform/Network.h"

#include <optional>

namespace {

// The host part of a Host or Origin value; name is a view into the parsed text and lives only as
// long as that text.
struct Authority {
    std::string_view name; // without brackets
    bool bracketed = false;
    std::optional<unsigned> port;
};

// Only spaces and tabs are stripped, from both ends.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// ASCII case folding, byte by byte; lengths must match first.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i]))
            return false;
    }
    return true;
}

// "1" to "65535" in decimal digits only.
std::optional<unsigned> parsePort(std::string_view digits) {
    // More than five digits is rejected before the sum, so the value stays at most 99999 and
    // cannot overflow; leading zeros pass ("08080" gives 8080), while "0" and "65536" fail.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return value;
}

// "name", "name:port", "[v6]" or "[v6]:port"; nothing else.
std::optional<Authority> parseAuthority(std::string_view text) {
    Authority authority;
    std::string_view rest;
    // A bracketed name must be followed by nothing or ":port": "[::1]x" fails the colon check
    // below.
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        authority.name = text.substr(1, close - 1);
        authority.bracketed = true;
        rest = text.substr(close + 1);
    } else {
        // The first colon splits name from port, so "a:1:2" leaves "1:2" for parsePort, which
        // rejects it.
        size_t colon = text.find(':');
        authority.name = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    // Rejects "", ":80" and "[]".
    if (authority.name.empty())
        return std::nullopt;
    if (!rest.empty()) {
        if (rest.front() != ':')
            return std::nullopt;
        authority.port = parsePort(rest.substr(1));
        if (!authority.port)
            return std::nullopt;
    }
    // Only the characters of names and address literals: no spaces, slashes, '@' or NULs.
    for (char character : authority.name) {
        bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                     (character >= '0' && character <= '9') || character == '-' || character == '.' ||
                     character == '_' || (authority.bracketed && character == ':');
        if (!plain)
            return std::nullopt;
    }
    return authority;
}

// The copy gives the platform call a NUL-terminated string.
platform::AddressLiteral literalKind(std::string_view name) {
    std::string text(name);
    return platform::addressLiteralKind(text.c_str());
}

} // namespace

// An empty name gives an empty list; "box.lan" gives "box.lan", "box.lan.local", "box" and
// "box.local", and a name starting with a dot gets no label entries.
HostNames machineHostNames(std::string_view machineName) {
    HostNames result;
    if (machineName.empty())
        return result;
    result.names.emplace_back(machineName);
    result.names.push_back(std::string(machineName) + ".local");
    size_t dot = machineName.find('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string label(machineName.substr(0, dot));
        result.names.push_back(label);
        result.names.push_back(label + ".local");
    }
    return result;
}

bool hostIsAllowed(std::string_view host, const HostNames& names) {
    std::optional<Authority> authority = parseAuthority(trimmed(host));
    if (!authority)
        return false;
    if (authority->bracketed)
        return literalKind(authority->name) == platform::AddressLiteral::Ipv6;
    if (literalKind(authority->name) == platform::AddressLiteral::Ipv4)
        return true;
    if (sameIgnoringCase(authority->name, "localhost"))
        return true;
    for (const std::string& name : names.names) {
        if (sameIgnoringCase(authority->name, name))
            return true;
    }
    return false;
}

bool originMatchesHost(std::string_view origin, std::string_view host) {
    origin = trimmed(origin);
    unsigned defaultPort = 0;
    size_t separator = origin.find("://");
    if (separator == std::string_view::npos)
        return false;
    std::string_view scheme = origin.substr(0, separator);
    if (sameIgnoringCase(scheme, "http"))
        defaultPort = 80;
    else if (sameIgnoringCase(scheme, "https"))
        defaultPort = 443;
    else
        return false;
    std::optional<Authority> fromOrigin = parseAuthority(origin.substr(separator + 3));
    std::optional<Authority> fromHost = parseAuthority(trimmed(host));
    if (!fromOrigin || !fromHost)
        return false;
    // Both must be bracketed or both not, and names compare ignoring ASCII case.
    return fromOrigin->bracketed == fromHost->bracketed &&
           sameIgnoringCase(fromOrigin->name, fromHost->name) &&
           fromOrigin->port.value_or(defaultPort) == fromHost->port.value_or(defaultPort);
}

// Pairs without '=' are skipped, names compare exactly (case counts), values are neither unquoted
// nor copied: "a=1; b=2; a=3" with name "a" gives "1" and "3", both views into cookieHeader.
std::vector<std::string_view> cookieValues(std::string_view cookieHeader, std::string_view name) {
    std::vector<std::string_view> values;
    while (!cookieHeader.empty()) {
        size_t end = cookieHeader.find(';');
        std::string_view pair = trimmed(cookieHeader.substr(0, end));
        size_t equals = pair.find('=');
        if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
            values.push_back(trimmed(pair.substr(equals + 1)));
        if (end == std::string_view::npos)
            break;
        cookieHeader.remove_prefix(end + 1);
    }
    return values;
}
