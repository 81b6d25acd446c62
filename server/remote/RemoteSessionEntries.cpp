// The C entries of libkelvane-remote.so, looked up by name by kelvane-server.
#include "platform/DisplayProblem.h"
#include "server/remote/RemoteSessions.h"

#include <cstring>
#include <type_traits>

extern "C" void RemoteDisplaySession(Connection& connection) {
    runRemoteDisplaySession(connection);
}

extern "C" void RemoteControlSession(Connection& connection) {
    runRemoteControlSession(connection);
}

extern "C" void RemoteScreenChannel(Connection& connection) {
    runScreenChannel(connection);
}

extern "C" void RemoteDisplayProblem(char* text, unsigned long size) {
    if (size == 0)
        return;
    const std::string problem = platform::displayProblem();
    const size_t length = problem.size() < size - 1 ? problem.size() : size - 1;
    std::memcpy(text, problem.data(), length);
    text[length] = '\0';
}

static_assert(std::is_same_v<decltype(&RemoteDisplayProblem), DisplayProblemEntry>);
static_assert(std::is_same_v<decltype(&RemoteDisplaySession), RemoteSessionEntry>);
static_assert(std::is_same_v<decltype(&RemoteScreenChannel), RemoteSessionEntry>);
static_assert(std::is_same_v<decltype(&RemoteControlSession), RemoteSessionEntry>);
