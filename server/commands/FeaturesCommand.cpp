// Get Features (3100): the list of what this server offers beyond the commands 3000-3016.
#include "server/commands/CommandHandler.h"
#include "server/commands/CommandProtocol.h"
#include "server/commands/ServerFeatures.h"
#include "server/net/Connection.h"

#include <string>

// The body is each name in SERVER_FEATURES followed by a newline: the names "a" and "bc" give
// "a\nbc\n", five bytes.
void sendFeatures(Connection& connection) {
    std::string body;
    for (std::string_view name : SERVER_FEATURES) {
        body += name;
        body += '\n';
    }
    connection.setContentType("text/plain; charset=utf-8");
    // The header carries the body's exact size, so it must be built before the header goes out;
    // when the header cannot be sent, no body follows.
    if (connection.writeResponseHeader(200, CMD_GET_FEATURES, static_cast<int64_t>(body.size())) < 0)
        return;
    connection.sendAll(body.data(), static_cast<int64_t>(body.size()));
}
