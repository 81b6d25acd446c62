// The headless status log.
#include "server/ui/HeadlessView.h"

#include "server/ui/MainStatusDialog.h"
#include "server/ui/ServedAddresses.h"

namespace {

// Maps a row's state picture to the word printed in its line; Idle, and any value outside the
// three named cases, falls through to "idle".
const char* pictureName(StatePicture picture) {
    switch (picture) {
    case StatePicture::Busy:
        return "busy";
    case StatePicture::Listening:
        return "listening";
    case StatePicture::Idle:
        break;
    }
    return "idle";
}

// "Time: hhh:mm" of an uptime line: the part that changes once a minute.
std::string minuteOf(const std::string& uptime) {
    // Takes the last colon at or before the first run of three spaces, so "Time: 001:02:03   X"
    // gives "Time: 001:02"; with no such run, rfind searches the whole text, and with no colon at
    // all the text comes back whole.
    size_t secondsColon = uptime.rfind(':', uptime.find("   "));
    return secondsColon == std::string::npos ? uptime : uptime.substr(0, secondsColon);
}

} // namespace

void HeadlessView::printLine(const std::string& line) {
    // Nothing is flushed here; the message loop flushes once the queue is empty, so a burst of
    // lines leaves together.
    std::fprintf(output, "%s\n", line.c_str());
}

// Prints a worker's row only when it differs from the last line printed for that worker number, so
// a busy row that the refresh timer re-sends unchanged gives no line.
void HeadlessView::printRow(int position) {
    if (workerRowLines == WorkerRowLines::Omitted)
        return;
    // The position has already been range-checked by updateThreadRow, the only caller shown.
    const ThreadRow& row = rows[static_cast<size_t>(position)];
    auto printed = printedRows.find(row.number);
    if (printed != printedRows.end() && printed->second == row)
        return;
    // The row is recorded before it is printed, so the next identical row is skipped.
    printedRows[row.number] = row;
    printLine("Thread " + row.number + ": " + pictureName(row.picture) + ", Time(S) \"" + row.time +
              "\", From \"" + row.from + "\", Action \"" + row.action + "\"");
}

void HeadlessView::insertThreadRow(int position, const ThreadRow& row) {
    // A position equal to the row count appends; any other out-of-range position is ignored
    // without a trace.
    if (position < 0 || position > static_cast<int>(rows.size()))
        return;
    // The window fills a new row at once; that update is what gets printed.
    rows.insert(rows.begin() + position, row);
}

void HeadlessView::updateThreadRow(int position, const ThreadRow& row) {
    if (position < 0 || position >= static_cast<int>(rows.size()))
        return;
    rows[static_cast<size_t>(position)] = row;
    // Before startPrinting the rows are kept but not recorded as printed, so the first change
    // after printing starts always gives a line.
    if (printing)
        printRow(position);
}

void HeadlessView::removeThreadRow(int position) {
    if (position < 0 || position >= static_cast<int>(rows.size()))
        return;
    // The number is copied before the erase, which would leave a reference to the row dangling.
    std::string number = rows[static_cast<size_t>(position)].number;
    rows.erase(rows.begin() + position);
    // Forgetting the printed row means a later worker with the same number prints its first state
    // even if it equals the old one.
    printedRows.erase(number);
    if (printing && workerRowLines == WorkerRowLines::Printed)
        printLine("Thread " + number + ": removed");
}

void HeadlessView::clearAddressRows() {
    addressRows.clear();
}

void HeadlessView::addAddressRow(const std::string& label, const std::string& value) {
    addressRows.emplace_back(label, value);
    // A list is complete with its port row; print it when it differs from the last one printed.
    if (printing && label == "Port")
        printAddressList();
}

void HeadlessView::printAddressList() {
    // The whole list is compared, so refilling it with the same rows (as each activation does)
    // prints nothing.
    if (addressRows == printedAddressRows)
        return;
    printedAddressRows = addressRows;
    for (const auto& [label, value] : addressRows)
        printLine("Address " + label + ": " + value);
}

void HeadlessView::drawUptime(const std::string& text) {
    // Once a minute is enough for a log.
    std::string minute = minuteOf(text);
    // The minute is recorded only while printing, so the first uptime after startPrinting is
    // always printed.
    if (!printing || minute == lastUptimeMinute)
        return;
    lastUptimeMinute = minute;
    printLine(text);
}

void HeadlessView::drawFileCounter(int which, const std::string& text) {
    // Any nonzero which shares the second slot, so each counter is compared only with its own last
    // text.
    std::string& last = lastCounters[which != 0 ? 1 : 0];
    if (!printing || text == last)
        return;
    last = text;
    printLine(text);
}

void HeadlessView::setTimer(uintptr_t identifier, uint32_t periodMilliseconds) {
    // Only one timer is kept: a second setTimer replaces the first one's identifier and period.
    timer = identifier;
    timerPeriodMilliseconds = periodMilliseconds;
}

void HeadlessView::killTimer(uintptr_t identifier) {
    // An identifier that is not the current timer is ignored; a period of 0 makes the message loop
    // wait with no timeout.
    if (identifier == timer) {
        timer = 0;
        timerPeriodMilliseconds = 0;
    }
}

void HeadlessView::repaint() {
    // Nothing is drawn; the dialog's paint hook posts the counter redraw, as a window's paint
    // would.
    if (dialog != nullptr)
        dialog->afterPaint();
}

void HeadlessView::showMessageBox(const std::string& text, const std::string&, MessageBoxIcon) {
    // Caption and icon are dropped; the text is flushed at once so it appears even while the
    // standard output stays buffered.
    std::fprintf(errorOutput, "%s\n", text.c_str());
    std::fflush(errorOutput);
}

void HeadlessView::startPrinting(uint16_t port) {
    // Other programs learn the port from the loopback line, so these lines come first.
    printServedAddresses(output, port);
    for (const std::string& notice : startUpNotices)
        printLine(notice);
    printPasswordNotice(output, dialog != nullptr ? dialog->app : nullptr);
    // Set only after the notices, so that no row, counter or uptime line can come before them.
    printing = true;
    // Address rows added before printing started were kept but not printed; they go out now, once.
    printAddressList();
}
