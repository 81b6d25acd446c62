// kelvane-server's entry point.
#include "platform/Memory.h"
#include "platform/Registry.h"
#include "platform/Signals.h"
#include "server/net/Listener.h"
#include "server/ui/AccessLog.h"
#include "server/ui/CommandLine.h"
#include "server/ui/FltkToolkitLibrary.h"
#include "server/ui/HeadlessRun.h"
#include "server/ui/ServerApp.h"
#include "server/ui/StartUpChecks.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    CommandLineResult commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
    case CommandLineAction::ShowHelp:
        std::fputs(commandLineHelp(), stdout);
        return 0;
    case CommandLineAction::ShowVersion:
        std::printf("kelvane-server %s\n", KELVANE_VERSION);
        return 0;
    case CommandLineAction::Invalid:
        std::fprintf(stderr, "kelvane-server: %s\n%s", commandLine.error.c_str(), commandLineHelp());
        return 2;
    case CommandLineAction::Run:
        break;
    }
    // The settings file is chosen before the checks, which read it once.
    platform::setRegistryFile(commandLine.options.registryPath);
    StartUpProblems problems = checkStartUp(commandLine.options);
    if (!problems.fatal.empty()) {
        std::fprintf(stderr, "%s\n", problems.fatal.c_str());
        return 2;
    }

    // One heap for all threads keeps the resident size near what is in use (see Memory.h).
    platform::useOneHeap();
    // Only the thread that turns SIGINT and SIGTERM into Exit receives them.
    platform::blockTerminationRequests();

    // Workers still serving when the program exits may use the application object: it is
    // destroyed only once none runs; otherwise it stays, reachable, until the process ends.
    static ServerApp* app = nullptr;
    app = new ServerApp(commandLine.options);
    // Without a display (or without the FLTK views module) the same window logic runs headless.
    std::unique_ptr<WindowToolkit> toolkit;
    if (!app->options.headless)
        toolkit = openFltkToolkit();
    if (toolkit == nullptr) {
        auto headless = std::make_unique<HeadlessToolkit>();
        headless->setStartUpNotices(problems.notices);
        headless->setRequestedPort(app->options.port);
        headless->setWorkerRowLines(app->options.logWorkers ? WorkerRowLines::Printed
                                                            : WorkerRowLines::Omitted);
        // Workers write to it while they run: the application object owns it, and is released
        // only once no worker runs.
        app->headlessAccessLog = std::make_unique<StreamAccessLog>(stdout, app->options.logFormat);
        app->dispatcher.accessLog = app->headlessAccessLog.get();
        toolkit = std::move(headless);
    } else {
        for (const std::string& notice : problems.notices)
            std::fprintf(stderr, "%s\n", notice.c_str());
    }
    int status = app->startUp(*toolkit) == 0 ? 1 : app->exitStatus;
    if (runningWorkerCount() == 0) {
        delete app;
        app = nullptr;
    }
    return status;
}
