// The head of a command request: its request line and header lines, up to the empty line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane::client {

// Every command is a POST to / that names the server (Host), the command (Command-ID) and, unless
// contentLength is nullopt, the length of the body that follows; with a session token, the session
// cookie.
std::string requestHead(const std::string& host, uint16_t port, int32_t commandId,
                        std::optional<int64_t> contentLength, const std::string& sessionToken = {});

// The name of the cookie that carries a session.
inline constexpr const char* SESSION_COOKIE_NAME = "kelvane-session";

} // namespace kelvane::client
