// What start-up finds missing or wrong, in one line each for a person.
#pragma once

#include "server/ui/ServerApp.h"

#include <string>
#include <vector>

struct StartUpProblems {
    // Set when the server cannot run as asked (the program then ends with status 2).
    std::string fatal;
    // What the server goes on without, each a line of its own.
    std::vector<std::string> notices;
};

// Checks the root folder, the settings file (the registry file must be chosen already), the start
// page and the client package, the remote screen module and what it needs, and the compression
// library. Lines start with "kelvane-server: ".
StartUpProblems checkStartUp(const ServerOptions& options);

// "Can not start server. Make sure port N was not in use." with the port that was asked for; port 80
// gives the status window's own text, word for word.
std::string portFailureText(uint16_t port);
