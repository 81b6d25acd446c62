// The status window's handlers, independent of the toolkit that draws them.
#include "server/ui/MainStatusDialog.h"

#include "platform/Network.h"
#include "server/net/Listener.h"
#include "server/ui/ServerApp.h"
#include "server/ui/StatusMessages.h"

#include <string>

// The queue exists from construction; its handle becomes the window in create.
MainStatusDialog::MainStatusDialog(StatusSources statusSources, ServerControl serverControl)
    : sources(statusSources), control(serverControl), queue(platform::MessageQueue::create()) {}

// The view must be set before initialise, which launches the server through it.
void MainStatusDialog::create(StatusView& statusView) {
    view = &statusView;
    window = queue.handle();
    initialise();
}

int MainStatusDialog::initialise() {
    // From here on the workers' notifications reach this window.
    statusWindow.store(window, std::memory_order_release);
    // Filled before launching, with the configured port; launchServer refills it if the port
    // actually used differs.
    fillAddressList();
    launchServer();
    view->layoutLists();
    return 1;
}

void MainStatusDialog::launchServer() {
    // Set before the start is tried, so afterPaint posts counter redraws whether or not the start
    // succeeds.
    serverStarted = 1;
    menuBarMade = view->createMenuBar();
    restartButtonEnabled = false;
    uint16_t port = app != nullptr ? app->options.port : SERVER_PORT;
    // On failure no timer is set and listening stays false, so nothing refreshes the rows or
    // uptime.
    if (control.start(app, port) == 0) {
        view->showMessageBox(PORT_FAILURE_TEXT, MESSAGE_BOX_CAPTION, MessageBoxIcon::Error);
        return;
    }
    listening = true;
    view->setTimer(TIMER_REFRESH, REFRESH_PERIOD_MILLISECONDS);
    refreshTimer = TIMER_REFRESH;
    // With --port 0 the port is chosen by the system: show the one actually used.
    if (shownPort() != portInAddressList)
        fillAddressList();
    if (app != nullptr)
        app->announce(shownPort());
    view->repaint();
}

bool MainStatusDialog::padlockVisible() const {
    return app != nullptr && app->settings.usePass != 0;
}

// The redraw is posted rather than drawn here so that it is ordered with every other message in
// the queue.
void MainStatusDialog::afterPaint() {
    if (window != 0 && serverStarted != 0)
        queue.post({WM_COUNTERS_CHANGED, 0, 0});
}

void MainStatusDialog::handleMessage(const platform::WindowMessage& message) {
    // After onExit the window is 0, so messages still queued are dropped.
    if (window == 0)
        return;
    switch (message.message) {
    case WM_SLOT_NOTIFY:
        // lParam carries the slot pointer, as the refresh timer posts it.
        onSlotNotify(message.wParam, reinterpret_cast<WorkerSlot*>(message.lParam));
        break;
    case WM_COUNTERS_CHANGED:
        onCountersChanged();
        break;
    case WM_DRAW_FILE_COUNTER:
        // Any nonzero wParam selects the sent-files counter.
        paintFileCounter(message.wParam != 0 ? 1 : 0);
        break;
    case WM_TIMER:
        onRefreshTimer(message.wParam);
        break;
    case WM_COMMAND:
        onCommand(message.wParam);
        break;
    case WM_ACTIVATE:
        onActivationChange();
        break;
    default:
        break;
    }
}

void MainStatusDialog::onSlotNotify(uintptr_t code, WorkerSlot* slot) {
    if (slot == nullptr)
        return;
    switch (code) {
    case SLOT_CREATED:
        insertSlotRow(*slot);
        break;
    case SLOT_CHANGED:
        updateSlotRow(*slot);
        break;
    case SLOT_REMOVED:
        removeSlotRow(*slot);
        break;
    default:
        break;
    }
}

// Counts occupied slots below index: with rowSlots holding A, null, B, index 2 gives position 1.
int MainStatusDialog::rowPosition(int32_t index) const {
    int position = 0;
    for (int32_t i = 0; i < index; ++i)
        if (rowSlots[i] != nullptr)
            ++position;
    return position;
}

int MainStatusDialog::threadRowCount() const {
    return rowPosition(WORKER_COUNT);
}

void MainStatusDialog::insertSlotRow(WorkerSlot& slot) {
    // A slot whose index is out of range is ignored.
    int32_t index = slot.index.load(std::memory_order_relaxed);
    if (index < 0 || index >= WORKER_COUNT)
        return;
    // A duplicate SLOT_CREATED for an occupied index inserts nothing and only refreshes the row.
    if (rowSlots[index] == nullptr) {
        rowSlots[index] = &slot;
        ThreadRow row;
        row.picture = StatePicture::Idle;
        row.number = std::to_string(index + 1);
        view->insertThreadRow(rowPosition(index), row);
    }
    updateSlotRow(slot);
}

void MainStatusDialog::updateSlotRow(WorkerSlot& slot) {
    int32_t index = slot.index.load(std::memory_order_relaxed);
    // A row that does not exist yet is left alone: its SLOT_CREATED inserts and fills it.
    if (index < 0 || index >= WORKER_COUNT || rowSlots[index] == nullptr)
        return;
    // The pointer is replaced with the slot just notified, which selectedSlot and restart then
    // use.
    rowSlots[index] = &slot;
    view->updateThreadRow(rowPosition(index),
                          threadRowFor(readSlotState(slot), sources.tickCount(), sources.commandLabel));
}

void MainStatusDialog::removeSlotRow(WorkerSlot& slot) {
    int32_t index = slot.index.load(std::memory_order_relaxed);
    if (index < 0 || index >= WORKER_COUNT || rowSlots[index] == nullptr)
        return;
    // The position comes from the occupied slots before this one.
    int position = rowPosition(index);
    rowSlots[index] = nullptr;
    view->removeThreadRow(position);
}

void MainStatusDialog::onRefreshTimer(uintptr_t identifier) {
    // Timers with any other identifier are ignored.
    if (identifier != TIMER_REFRESH)
        return;
    // Busy rows go through the queue like every other row change, so they stay in order.
    for (WorkerSlot& slot : workerSlots)
        if (slot.busySince.load(std::memory_order_relaxed) != 0)
            queue.post({WM_SLOT_NOTIFY, SLOT_CHANGED, reinterpret_cast<intptr_t>(&slot)});
    drawUptime();
}

void MainStatusDialog::onCountersChanged() {
    drawUptime();
    paintFileCounter(0);
    paintFileCounter(1);
}

void MainStatusDialog::drawUptime() {
    view->drawUptime(uptimeText(sources.tickCount(), sources.startTick()));
}

void MainStatusDialog::paintFileCounter(int which) {
    if (which != 0)
        view->drawFileCounter(1, sentFilesText(sources.sentFiles()));
    else
        view->drawFileCounter(0, receivedFilesText(sources.receivedFiles()));
}

// A nonzero port reported by the control is preferred; otherwise the option port, or SERVER_PORT
// without an application object.
uint16_t MainStatusDialog::shownPort() const {
    uint16_t portInUse = control.listeningPort();
    if (portInUse != 0)
        return portInUse;
    return app != nullptr ? app->options.port : SERVER_PORT;
}

void MainStatusDialog::fillAddressList() {
    view->clearAddressRows();
    // Reset first, so an empty list leaves 0 and launchServer's comparison refills it once
    // listening.
    portInAddressList = 0;
    std::vector<std::array<uint8_t, 4>> addresses = sources.addresses();
    // Without any address there is nothing to reach the server at: no port row either.
    if (addresses.empty())
        return;
    int number = 1;
    for (const auto& address : addresses) {
        char text[16];
        platform::formatAddress(address.data(), text);
        view->addAddressRow("IP #" + std::to_string(number), text);
        ++number;
    }
    portInAddressList = shownPort();
    view->addAddressRow("Port", std::to_string(portInAddressList));
}

void MainStatusDialog::onActivationChange() {
    if (window != 0)
        fillAddressList();
}

std::optional<MainStatusDialog::Selection> MainStatusDialog::selectedSlot() {
    // Selected positions are tried in order and each is mapped by walking occupied slots; a
    // position beyond the last row matches none, and busy is sampled at the moment of the call.
    for (int position : view->selectedThreadRows()) {
        int current = 0;
        for (WorkerSlot* slot : rowSlots) {
            if (slot == nullptr)
                continue;
            if (current == position)
                return Selection{slot, slot->busySince.load(std::memory_order_relaxed) != 0};
            ++current;
        }
    }
    return std::nullopt;
}

void MainStatusDialog::setRestartEnabled(bool enable) {
    // Without a menu bar neither the flag nor the view changes.
    if (!menuBarMade)
        return;
    restartButtonEnabled = enable;
    view->setRestartEnabled(enable);
}

void MainStatusDialog::onThreadListClick() {
    if (window == 0)
        return;
    std::optional<Selection> selection = selectedSlot();
    // Enabled only when the selected worker is busy at the time of the click.
    setRestartEnabled(selection.has_value() && selection->busy);
}

void MainStatusDialog::onRestartWorker() {
    std::optional<Selection> selection = selectedSlot();
    // A worker that finished before the press is left alone, and so is the button.
    if (!selection.has_value() || !selection->busy)
        return;
    control.restart(*selection->slot);
    setRestartEnabled(false);
}

void MainStatusDialog::onCommand(uintptr_t command) {
    if (window == 0)
        return;
    switch (command) {
    case ID_RESTART_WORKER:
        onRestartWorker();
        break;
    case ID_EXIT:
        onExit();
        break;
    case ID_OPTIONS:
        onOptions();
        break;
    case ID_GETTING_STARTED:
        onGettingStarted();
        break;
    default:
        break;
    }
}

void MainStatusDialog::onOptions() {
    view->runOptionsDialog();
}

void MainStatusDialog::onGettingStarted() {
    view->runGettingStartedDialog();
}

void MainStatusDialog::onExit() {
    // The listening socket closes before the window goes.
    control.stop();
    // Kills the timer and posts WM_QUIT before the view is destroyed.
    onDestroy();
    view->destroyWindow();
    // From here handleMessage and onCommand ignore everything, including the quit's followers
    // already queued.
    window = 0;
}

void MainStatusDialog::onDestroy() {
    // Killed only if one was set, since a failed start never sets it.
    if (refreshTimer != 0)
        view->killTimer(refreshTimer);
    refreshTimer = 0;
    // The status window is the main window: its end ends the message loop.
    queue.post({WM_QUIT, 0, 0});
}
