// The security tests' server fixture and reply helpers.
#include "tests/security/SecurityFixture.h"

#include "tests/support/RawExchange.h"

#include <cctype>

std::string passwordRegistry() {
    return registryText("\"UsePass\"=dword:00000001\n\"Password\"=\"Secret\"");
}

// The root folder exists before each test, so tests can write files into it before starting the
// server.
void SecurityFixture::SetUp() {
    makeFolder(root());
}

void SecurityFixture::startServer(const std::string& registry, const std::vector<std::string>& arguments) {
    // An empty registry writes nothing, so a later start reuses the file written earlier, if one
    // was.
    if (!registry.empty())
        writeFile(workspace.file("registry.reg"), registry);
    ServerProcessOptions options;
    options.root = root();
    options.registry = workspace.file("registry.reg");
    options.extraArguments = arguments;
    server = ServerProcess::start(options);
    // The ASSERT only ends this call; the test goes on with server null.
    ASSERT_NE(server, nullptr) << "kelvane-server did not start";
}

std::string SecurityFixture::loopbackHost() const {
    return "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
}

// Each of headerLines must end in CR LF, since the Command-ID line is appended right after them.
std::string SecurityFixture::command(int commandId, const std::string& body,
                                     const std::string& headerLines) const {
    std::string request = "POST / HTTP/1.1\r\n" + headerLines + "Command-ID: " + std::to_string(commandId) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return exchange(server->port(), request);
}

std::string SecurityFixture::command(int commandId, const std::string& body) const {
    // The cookie is sent only while a session is set, so clearing session turns a test back into a
    // caller with no session.
    std::string cookie = session.empty() ? "" : "Cookie: kelvane-session=" + session + "\r\n";
    return command(commandId, body, loopbackHost() + cookie);
}

std::string SecurityFixture::checkPassword(const std::string& password,
                                           const std::string& headerLines) const {
    // The password check is command 3013, with the password as one line.
    return command(3013, password + "\r\n", headerLines);
}

kelvane::client::CommandClient SecurityFixture::client(const std::string& sessionToken) const {
    kelvane::client::ClientOptions options;
    options.host = "127.0.0.1";
    options.port = server->port();
    options.timeoutMilliseconds = 30000;
    options.sessionToken = sessionToken;
    return kelvane::client::CommandClient(options);
}

std::string SecurityFixture::root(const std::string& relative) const {
    // root("") is the root folder itself; any other path is joined under it with a slash.
    return workspace.file("root") + (relative.empty() ? "" : "/" + relative);
}

std::string statusLineOf(const std::string& reply) {
    // Without any CR LF the whole reply is returned.
    return reply.substr(0, reply.find("\r\n"));
}

std::string headerBlockOf(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    // The block keeps its closing empty line; a reply with no empty line is returned whole.
    return end == std::string::npos ? reply : reply.substr(0, end + 4);
}

std::string headerValueOf(const std::string& reply, const std::string& name) {
    std::string block = headerBlockOf(reply);
    size_t at = 0;
    // The first search skips the status line, and each later pass takes the line after the last CR
    // LF found, so only header lines and the closing empty line are examined.
    while ((at = block.find("\r\n", at)) != std::string::npos) {
        at += 2;
        size_t end = block.find("\r\n", at);
        std::string line = block.substr(at, end - at);
        size_t colon = line.find(':');
        // A line matches only if its colon sits at the name's length and its name agrees letter by
        // letter in any case: "connection" finds "Connection: close" with colon at 10 and gives
        // "close".
        if (colon == std::string::npos || colon != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < colon; ++i)
            same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                               std::tolower(static_cast<unsigned char>(name[i]));
        size_t value = line.find_first_not_of(' ', colon + 1);
        if (same)
            return value == std::string::npos ? "" : line.substr(value);
    }
    // A header that is absent gives an empty string, just as a header with only spaces after the
    // colon does.
    return "";
}
