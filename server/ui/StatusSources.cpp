// Where the real status window reads its values and which server operations it calls.
#include "platform/Network.h"
#include "platform/TextCodePage.h"
#include "platform/TickCount.h"
#include "server/commands/CommandProtocol.h"
#include "server/commands/FileCounters.h"
#include "server/net/Listener.h"
#include "server/net/ProcessState.h"
#include "server/ui/MainStatusDialog.h"
#include "server/ui/OptionsDialog.h"
#include "server/ui/ServerApp.h"

namespace {

std::string commandLabel(int32_t command) {
    // The buffer is zero-filled with COMMAND_LABEL_SIZE UTF-16 units. labelForCommand writes into
    // it, and the label is returned as UTF-8.
    char16_t label[COMMAND_LABEL_SIZE] = {};
    labelForCommand(command, label);
    return platform::utf8FromWide(label);
}

int32_t sentFiles() {
    // Relaxed loads give an atomic read of the counter with no ordering against other memory,
    // which is enough for a displayed number.
    return sentFileCount.load(std::memory_order_relaxed);
}

int32_t receivedFiles() {
    return receivedFileCount.load(std::memory_order_relaxed);
}

uint32_t programStartTick() {
    return startTick.load(std::memory_order_relaxed);
}

int32_t startListening(ServerApp* app, uint16_t port) {
    // The listener is given the app's dispatcher, so every request the workers accept goes through
    // it.
    return startServer(&app->dispatcher, port);
}

} // namespace

// Designated initialisers bind each field to its source, and the status window reads its values
// only through these function pointers.
StatusSources defaultStatusSources() {
    return StatusSources{
        .tickCount = platform::tickCount,
        .commandLabel = commandLabel,
        .sentFiles = sentFiles,
        .receivedFiles = receivedFiles,
        .addresses = platform::interfaceAddresses,
        .startTick = programStartTick,
    };
}

ServerControl defaultServerControl() {
    return ServerControl{
        .start = startListening,
        .stop = stopServer,
        .restart = restartWorker,
        .listeningPort = listeningPort,
    };
}
