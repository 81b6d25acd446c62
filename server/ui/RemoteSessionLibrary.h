// The remote screen sessions of kelvane-server, from the module libkelvane-remote.so.
#pragma once

#include "server/commands/CommandHandler.h"

// Entries that load the module at the first session request (a worker asking meanwhile waits for
// that load) and run its session; without the module, the answers of a server without a screen.
RemoteSessionTable remoteSessionsFromModule();
