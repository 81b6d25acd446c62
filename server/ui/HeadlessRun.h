// The status window's logic run without a display: its changes are logged to standard output.
#pragma once

#include "server/ui/HeadlessView.h"
#include "server/ui/WindowToolkit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class HeadlessToolkit : public WindowToolkit {
  public:
    explicit HeadlessToolkit(std::FILE* out = stdout, std::FILE* errors = stderr) : view(out, errors) {}

    StatusView& statusView(MainStatusDialog& dialog) override;
    // Exit status 1 when the server could not start (the message box went to standard error),
    // 0 after a termination request.
    int runMessageLoop(MainStatusDialog& dialog) override;
    void showMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon) override;

    // Whether each change of a worker's row is printed (the default) or left out.
    void setWorkerRowLines(WorkerRowLines lines) { view.workerRowLines = lines; }
    // Lines printed after the served URLs; see checkStartUp.
    void setStartUpNotices(std::vector<std::string> notices) { view.startUpNotices = std::move(notices); }
    // The port the server is asked to listen on, named when it cannot.
    void setRequestedPort(uint16_t port) { requestedPort = port; }

  private:
    HeadlessView view;
    uint16_t requestedPort = 80;
};
