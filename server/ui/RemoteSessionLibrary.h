// The remote screen sessions of kelvane-server, from the module libkelvane-remote.so.
#pragma once

#include "server/commands/CommandHandler.h"

#include <string>

// Entries that load the module at the first session request (a worker asking meanwhile waits for
// that load) and run its session; without the module, the answers of a server without a screen.
RemoteSessionTable remoteSessionsFromModule();

// What keeps the X display from serving remote sessions, asked of the module in a child process
// (at start-up, before other threads run): empty when nothing does, when DISPLAY is not set, or
// when the module is missing or the child gave no answer.
std::string remoteDisplayProblem();
