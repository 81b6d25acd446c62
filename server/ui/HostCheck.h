// The Host and Origin rules that keep other web sites from reaching the commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names a request's Host may carry besides address literals and "localhost" (compared ignoring
// ASCII case): the machine's own names and those the server was told to allow.
struct HostNames {
    std::vector<std::string> names;
};

// The names of a machine called machineName: the name, and NAME.local for it and for its first
// label (a name with dots).
HostNames machineHostNames(std::string_view machineName);

// True when host (a Host header's value) is an IPv4 literal, a bracketed IPv6 literal,
// "localhost" or one of names, each with or without a port. A page on another site can make a
// browser send a command to this server only under its own name (by pointing that name at this
// machine's address), and such a name is none of these.
bool hostIsAllowed(std::string_view host, const HostNames& names);

// True when origin (an Origin header's value, "http://name[:port]" or "https://...") names the same
// host and port as host; a port that is left out is the default of the origin's scheme.
bool originMatchesHost(std::string_view origin, std::string_view host);

// Every value of a cookie called name in a Cookie header's value, in order.
std::vector<std::string_view> cookieValues(std::string_view cookieHeader, std::string_view name);
