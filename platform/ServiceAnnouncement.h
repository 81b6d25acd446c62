// Announcing the server on the local network: DNS-SD over multicast DNS, through the Avahi daemon.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Announces an "_http._tcp" service with this instance name (another name is chosen when the
// network has it already) on port, for as long as the process runs. The Avahi client library is
// loaded at run time, so a machine without Avahi runs without the announcement. Returns the empty
// text when the daemon took the announcement, otherwise why it could not, for a person ("the
// Avahi daemon is not running"). Call once.
std::string announceHttpService(const std::string& name, uint16_t port);

} // namespace platform
