// Fuzz target: one whole request (request line, headers, body) served by a worker's Connection
// against a temporary root folder, with web content from the target's own folder, once by a server
// in the default mode and once by one that requires its password (UsePass 1, one extra allowed
// host name). Any bytes: no crash, no wait (every byte is there and the stream ends), nothing
// outside the root is created, changed or removed, and the protected server acts on nothing for a
// request whose reply is a refusal or that carries no session.
#include "server/net/Connection.h"
#include "server/ui/ServerApp.h"
#include "support/FuzzSocket.h"
#include "support/SandboxFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

SandboxFolders* sandbox = nullptr;
ServerApp* app = nullptr;
ServerApp* protectedApp = nullptr;

// The remote sessions capture the screen and inject input into it: here they are those of a
// server without a screen, which take the records and the connection the way the real ones do, so
// that fuzzing never types into the machine it runs on. Their own target covers the records.
ServerApp* newApp(ServerOptions options) {
    auto* made = new ServerApp(options);
    made->commandHandler.remoteSessions = {};
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sandbox = new SandboxFolders();
    // libFuzzer ends the process with exit(): the sandbox goes with it.
    std::atexit([] { delete sandbox; });
    sandbox->watch(std::filesystem::canonical("/proc/self/exe").parent_path().string());
    ServerOptions options;
    options.rootFolder = sandbox->root();
    options.registryPath = sandbox->registryFile();
    options.headless = true;
    app = newApp(options);

    options.passwordEnforcement = PasswordEnforcement::Required;
    options.allowedHosts = {"files.example"};
    protectedApp = newApp(options);
    protectedApp->settings.usePass = 1;
    std::strcpy(protectedApp->settings.password, "Secret");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (ServerApp* server : {app, protectedApp}) {
        FedSocket fed;
        if (!fed.feed(data, size))
            return 0;
        {
            Connection connection(&server->dispatcher, 0);
            connection.serve(fed.serverEnd);
        }
        (void)fed.reply();
        sandbox->checkUntouched();
        // No input can show a session (they are random and opened only by an earlier request), so
        // the protected server serves no command that changes the root.
        if (server == protectedApp)
            sandbox->checkRootAsLaid();
        sandbox->resetRoot();
    }
    return 0;
}
