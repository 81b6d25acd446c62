// Progress bar formatting and drawing.
#include "client/cli/ProgressMeter.h"

#include "client/cli/HumanUnits.h"
#include "client/cli/Terminal.h"

#include <algorithm>

namespace kelvane::cli {

namespace {
// Redrawing more often than this only costs time; people cannot read it.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// The bar never gets fewer columns than this, even when the line then runs past the width it was
// given.
constexpr size_t MIN_BAR_WIDTH = 10;

// A terminal that does not tell its width, or tells one too narrow for a bar, gets the usual 80.
size_t meterWidth(std::FILE* terminal) {
    std::optional<size_t> columns = terminalColumns(terminal);
    return columns && *columns >= 20 ? *columns : 80;
}

// Shortens label to at most room characters, keeping its end behind "...": "abcdefghij" with room
// 6 gives "...hij". With room 3 or less no "..." fits, so the first room characters are kept
// instead.
std::string fitLabel(const std::string& label, size_t room) {
    if (label.size() <= room)
        return label;
    if (room <= 3)
        return label.substr(0, room);
    return "..." + label.substr(label.size() - (room - 3));
}
} // namespace

std::string formatProgressLine(const ProgressSnapshot& snapshot, size_t width) {
    // The rate is the average in bytes per second since the meter started; before any time has
    // passed it is 0, which also avoids dividing by zero.
    double rate =
        snapshot.elapsedSeconds > 0 ? static_cast<double>(snapshot.done) / snapshot.elapsedSeconds : 0;
    // With no known total there is no bar, percentage or time left, only the label, the bytes done
    // and the rate, and the label is shortened to whatever the tail leaves.
    if (!snapshot.total) {
        std::string tail = "  " + formatBytes(snapshot.done) + "  " + formatRate(rate);
        size_t room = width > tail.size() ? width - tail.size() : 0;
        return fitLabel(snapshot.label, room) + tail;
    }
    uint64_t total = *snapshot.total;
    // A total of zero counts as complete, and done beyond total is capped at 1 so the bar never
    // overfills.
    double fraction =
        total == 0 ? 1.0 : std::min(1.0, static_cast<double>(snapshot.done) / static_cast<double>(total));
    // secondsLeft stays -1 while the transfer is incomplete and the rate is still 0, and goes to
    // formatDuration as it is; total 1000, done 250, rate 50 gives (1000 - 250) / 50 = 15 seconds.
    double secondsLeft = -1;
    if (snapshot.done >= total)
        secondsLeft = 0;
    else if (rate > 0)
        secondsLeft = static_cast<double>(total - snapshot.done) / rate;
    char percent[8];
    // The percentage is truncated, so 99.9% shows as " 99%"; eight bytes hold "100%" and its
    // terminator.
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    std::string tail = std::string(" ") + percent + "  " + formatBytes(snapshot.done) + " / " +
                       formatBytes(total) + "  " + formatRate(rate) + "  " + formatDuration(secondsLeft) +
                       " left";

    // The label gets at most a third of the line; the bar takes what remains.
    size_t fixed = tail.size() + 3; // "  [" ... "]"
    // For example, width 79 and a 50-character tail give fixed 53, so the label may take up to 79
    // - 53 - 10 = 16 characters; the next line then caps it at max(79 / 3, 8) = 26, leaving 16.
    size_t labelRoom =
        width > fixed + MIN_BAR_WIDTH ? std::min(snapshot.label.size(), (width - fixed - MIN_BAR_WIDTH)) : 0;
    labelRoom = std::min(labelRoom, std::max<size_t>(width / 3, 8));
    std::string label = fitLabel(snapshot.label, labelRoom);
    // The bar takes what the label, the tail and the four characters "  [" and "]" leave: fixed
    // counts three of them, and the - 1 the fourth. On narrow widths MIN_BAR_WIDTH wins and the
    // line grows past width.
    size_t barWidth = width > fixed + label.size() ? std::max(MIN_BAR_WIDTH, width - fixed - label.size() - 1)
                                                   : MIN_BAR_WIDTH;
    // Truncation means the bar is full only at fraction 1; 0.5 of a 20-column bar gives 10 '#'.
    auto filled = static_cast<size_t>(fraction * static_cast<double>(barWidth));
    return label + "  [" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]" + tail;
}

// The width is measured once here, so resizing the terminal later does not change the meter.
ProgressMeter::ProgressMeter(std::FILE* terminal, std::string label, std::optional<uint64_t> total)
    : output(terminal), started(std::chrono::steady_clock::now()), lastDrawn(started),
      width(meterWidth(terminal)) {
    snapshot.label = std::move(label);
    snapshot.total = total;
}

// Bytes are counted even without output. Drawing happens at most once per REDRAW_INTERVAL, except
// that the first call always draws because drawnOnce is still false.
void ProgressMeter::advance(uint64_t bytes) {
    snapshot.done += bytes;
    if (!output)
        return;
    auto now = std::chrono::steady_clock::now();
    if (drawnOnce && now - lastDrawn < REDRAW_INTERVAL)
        return;
    lastDrawn = now;
    draw();
}

// finish draws regardless of the interval, so the last count is shown, and then the newline leaves
// that line on screen.
void ProgressMeter::finish() {
    if (!output)
        return;
    draw();
    std::fputc('\n', output);
    std::fflush(output);
}

void ProgressMeter::draw() {
    // The elapsed time is refreshed only when drawing, and the rate in formatProgressLine depends
    // on it.
    snapshot.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // One column short of the width, so that the cursor never wraps onto a new line.
    std::string line = formatProgressLine(snapshot, width - 1);
    // "\r" returns to the start of the line and "\033[K" erases what a longer earlier line left to
    // the right.
    std::fprintf(output, "\r%s\033[K", line.c_str());
    std::fflush(output);
    drawnOnce = true;
}

// Progress is shown only when stderr is a terminal; the nullptr otherwise makes ProgressMeter
// count without drawing.
std::FILE* progressTerminal() {
    return isTerminal(stderr) ? stderr : nullptr;
}

} // namespace kelvane::cli
