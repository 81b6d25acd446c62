// The remote display and control sessions, and the C entries of the module that holds them.
#pragma once

class Connection;

// One whole session each, on the calling worker: the entries of the command handler's remote
// session table.
void runRemoteDisplaySession(Connection& connection);
void runRemoteControlSession(Connection& connection);
// The screen channel: a WebSocket upgrade request, then screen updates out and input in, until the
// viewer closes.
void runScreenChannel(Connection& connection);

// kelvane-server loads the sessions and the display backends from this module at the first
// session, so that a server that never shows its screen does not map the X libraries.
inline const char* const REMOTE_SESSION_LIBRARY_NAME = "libkelvane-remote.so";
inline const char* const REMOTE_DISPLAY_ENTRY_NAME = "RemoteDisplaySession";
inline const char* const REMOTE_CONTROL_ENTRY_NAME = "RemoteControlSession";
inline const char* const SCREEN_CHANNEL_ENTRY_NAME = "RemoteScreenChannel";
inline const char* const DISPLAY_PROBLEM_ENTRY_NAME = "RemoteDisplayProblem";

// Every entry has this type; each runs one whole session on the calling worker.
using RemoteSessionEntry = void (*)(Connection& connection);

// Writes what keeps the display from serving sessions (empty when nothing does) into text, cut
// to size - 1 bytes and ended by NUL.
using DisplayProblemEntry = void (*)(char* text, unsigned long size);
