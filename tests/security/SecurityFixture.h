// The real kelvane-server in a chosen mode, spoken to with raw requests and the client library.
#pragma once

#include "client/lib/CommandClient.h"
#include "tests/integration/ServerFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Settings that turn the password on ("Secret").
std::string passwordRegistry();

class SecurityFixture : public ::testing::Test {
  protected:
    void SetUp() override;

    // Writes registry (when not empty) and starts the server with arguments.
    void startServer(const std::string& registry, const std::vector<std::string>& arguments = {});

    // "Host: 127.0.0.1:PORT" with its line end.
    std::string loopbackHost() const;
    // A command as a browser would send it: POST / with the given header lines (each ending in
    // CR LF), Command-ID, Content-Length and body. The whole reply.
    std::string command(int commandId, const std::string& body, const std::string& headerLines) const;
    // The same with the loopback Host and, when not empty, the session cookie.
    std::string command(int commandId, const std::string& body = "") const;
    // Checks the password: the reply.
    std::string checkPassword(const std::string& password, const std::string& headerLines) const;

    kelvane::client::CommandClient client(const std::string& sessionToken = "") const;
    std::string root(const std::string& relative = "") const;

    std::string session; // the cookie's value used by command()
    TemporaryFolder workspace;
    std::unique_ptr<ServerProcess> server;
};

// The status line of a reply; the header block (up to the empty line); the value of a header.
std::string statusLineOf(const std::string& reply);
std::string headerBlockOf(const std::string& reply);
std::string headerValueOf(const std::string& reply, const std::string& name);
