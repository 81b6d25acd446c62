// The URLs the server can be reached at, printed once it listens.
#pragma once

#include <cstdint>
#include <cstdio>

// One line per interface address, "http://ADDRESS/" on port 80 and "http://ADDRESS:PORT/"
// otherwise, loopback last; then the first address as a QR code; flushed. Other programs read
// the port from the loopback line.
void printServedAddresses(std::FILE* out, uint16_t port);

class ServerApp;

// The notice that the password is asked for by the browser only, when it is (UsePass 1 without
// --require-password): one line, flushed; nothing otherwise or when app is null.
void printPasswordNotice(std::FILE* out, const ServerApp* app);
