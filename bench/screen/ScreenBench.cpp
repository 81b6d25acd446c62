// Screen benchmark: times one capture, the change search and one compression, and counts the bytes
// per frame of three scripted changes, each screen on its own private X server.
#include "bench/screen/ScriptedChanges.h"
#include "compression/Quodra.h"
#include "server/remote/ChangedLines.h"
#include "server/remote/ScreenGrabber.h"
#include "server/remote/ScreenUpdate.h"
#include "server/remote/SharedCapture.h"
#include "tests/remote/XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Each timed piece of work runs this many times and the median is reported; with 30 rounds that is
// the value at sorted index 15.
constexpr int TIMING_ROUNDS = 30;
// Steps per scripted change in the capture and screen channel tables; the shared capture table
// runs five times as many, 100.
constexpr int SCRIPT_STEPS = 20;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time this thread has spent on a processor, as the server's own CPU figure counts it (the X
// server's work of a capture is its own).
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are folded into milliseconds, e.g. 2 s and 500000 ns give 2000.5 ms.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Takes its copy by value, so sorting leaves the caller's vector alone. For an even count it picks
// the upper of the two middle values rather than their mean. It needs at least one value, which
// medianMilliseconds always supplies.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the work TIMING_ROUNDS times back to back, timing each round by the steady clock, so one
// slow round barely moves the reported figure.
template <typename Work>
double medianMilliseconds(Work work) {
    std::vector<double> times;
    for (int i = 0; i < TIMING_ROUNDS; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

// What the display session would send for the grabber's current band: 12 bytes of record header
// plus the compressed or raw band. Also returns the raw size and the time of the compression.
struct FrameCost {
    // 12 plus the compressed length when compression succeeded, otherwise 12 plus the raw band
    // size.
    size_t recordBytes = 0;
    size_t rawBytes = 0;
    double compressMilliseconds = 0;
    // False when the grabber holds no changed band; every other field then stays zero.
    bool sent = false;
};

FrameCost frameCost(ScreenGrabber& grabber, int32_t stride) {
    FrameCost cost;
    // A firstChangedRow of bitmapHeight()-1 or more is taken as no band, and the cost comes back
    // unsent.
    if (grabber.firstChangedRow >= grabber.bitmapHeight() - 1)
        return cost;
    cost.sent = true;
    // The band runs from firstChangedRow to lastChangedRow inclusive; e.g. rows 100 to 149 at a
    // 7680-byte stride give 50 × 7680 = 384000 bytes.
    const int32_t rawSize = (grabber.lastChangedRow - grabber.firstChangedRow + 1) * stride;
    cost.rawBytes = static_cast<size_t>(rawSize);
    // Starts at the raw size and is read back after Compress as the compressed size.
    int32_t length = rawSize;
    const auto start = Clock::now();
    const int32_t result = Compress(grabber.pixels + static_cast<size_t>(grabber.firstChangedRow) * stride,
                                    grabber.previousFrame.get(), rawSize, &length);
    cost.compressMilliseconds = millisecondsSince(start);
    // Only a result of 0 with at least one byte counts as compressed; otherwise the record carries
    // the raw band, so 384000 raw bytes cost 384012.
    cost.recordBytes = 12 + static_cast<size_t>(result == 0 && length >= 1 ? length : rawSize);
    return cost;
}

// Both take the same three changes that benchScreen builds, so every table lists the same scripts
// in the same order.
void benchScreenChannel(XClient& client, ScreenGrabber& grabber,
                        std::unique_ptr<ScriptedChange> (&changes)[3]);
void benchSharedCapture(XClient& client, std::unique_ptr<ScriptedChange> (&changes)[3]);

// Any failed start, open or surface creation returns false and skips this screen. Timings on an
// unchanged screen come first, then one whole-image compression, then the per-change tables and
// the two channel benches.
bool benchScreen(const char* screen) {
    XvfbServer server;
    if (!server.start(screen)) {
        std::fprintf(stderr, "Xvfb %s did not start\n", screen);
        return false;
    }
    server.useAsDisplay();
    XClient client;
    if (!client.open(server.displayName()))
        return false;

    ScreenGrabber grabber;
    if (!grabber.createSurface())
        return false;
    const int32_t stride = grabber.rowStride(0, 0);
    const size_t imageSize = static_cast<size_t>(grabber.imageSize());
    std::printf("\nScreen %s: bitmap %dx%d at %u bits per pixel, %zu bytes per image\n", screen,
                grabber.bitmapWidth(), grabber.bitmapHeight(), grabber.bitmapBitsPerPixel(), imageSize);

    grabber.captureFrame();
    // Times only the copy from screen to bitmap: select the bitmap, copy the whole screen,
    // deselect.
    const double blockCopy = medianMilliseconds([&] {
        grabber.memoryDC->select(grabber.bitmapSection.get());
        platform::blockCopy(*grabber.memoryDC, grabber.bitmapWidth(), grabber.bitmapHeight(),
                            *grabber.screenDC);
        grabber.memoryDC->select(nullptr);
    });
    // Besides being timed, this leaves previousFrame equal to pixels, so the search timed next
    // finds no difference and walks every row.
    const double frameCopy =
        medianMilliseconds([&] { std::memcpy(grabber.previousFrame.get(), grabber.pixels, imageSize); });
    // The worst case of the search: nothing changed, so every row but the top one is compared.
    volatile int differing = 0;
    const double search = medianMilliseconds([&] {
        // Rows 0 through bitmapHeight()-2 are compared, one stride each: 1079 of 1080 rows on the
        // large screen.
        for (int32_t row = 0; row < grabber.bitmapHeight() - 1; ++row) {
            const size_t offset = static_cast<size_t>(row) * static_cast<size_t>(stride);
            differing = differing + (std::memcmp(grabber.previousFrame.get() + offset,
                                                 grabber.pixels + offset, static_cast<size_t>(stride)) != 0);
        }
    });
    // The grabber's whole capture path on a screen that has not changed, for comparison with its
    // parts above.
    const double unchangedCapture = medianMilliseconds([&] { grabber.captureFrame(); });
    std::printf("  one capture (screen to bitmap, converted):  %8.3f ms\n", blockCopy);
    std::printf("  frame copy into previousFrame:               %8.3f ms\n", frameCopy);
    std::printf("  change search, unchanged screen (all rows):  %8.3f ms\n", search);
    std::printf("  captureFrame in all, unchanged screen:       %8.3f ms\n", unchangedCapture);

    // One compression of the whole image, as after a full repaint.
    FullRepaint repaint;
    // Step 1 of a full repaint redraws the screen, so the capture that follows has a band meant to
    // cover the whole image.
    repaint.prepare(client);
    repaint.step(client, 1);
    grabber.captureFrame();
    const FrameCost whole = frameCost(grabber, stride);
    std::printf("  one compression of the whole image:          %8.3f ms (%zu -> %zu bytes)\n",
                whole.compressMilliseconds, whole.rawBytes, whole.recordBytes - 12);

    // The array of exactly three matches the reference-to-array parameters of the two channel
    // benches.
    std::unique_ptr<ScriptedChange> changes[] = {
        std::make_unique<MovingBox>(), std::make_unique<ScrollingText>(), std::make_unique<FullRepaint>()};
    std::printf("  %-26s %12s %14s %12s %14s\n", "bytes per frame", "band rows", "raw bytes", "sent bytes",
                "compress ms");
    for (auto& change : changes) {
        // Prepare, then capture, so the baseline frame already holds the prepared scene and each
        // step's band shows only that step.
        change->prepare(client);
        grabber.captureFrame();
        size_t rows = 0;
        size_t raw = 0;
        size_t sent = 0;
        double compress = 0;
        int frames = 0;
        for (int step = 0; step < SCRIPT_STEPS; ++step) {
            // Passes 100 to 119, apart from the 1 used for the whole-image repaint above.
            change->step(client, step + 100);
            grabber.captureFrame();
            const FrameCost cost = frameCost(grabber, stride);
            // Steps without a band count neither in the sums nor in the frame count.
            if (!cost.sent)
                continue;
            ++frames;
            rows += static_cast<size_t>(grabber.lastChangedRow - grabber.firstChangedRow + 1);
            // The raw column includes the 12-byte header, so it compares directly with the sent
            // column.
            raw += 12 + cost.rawBytes;
            sent += cost.recordBytes;
            compress += cost.compressMilliseconds;
        }
        // With no frames every sum is zero, so dividing by 1 prints zeros instead of dividing by
        // zero.
        if (frames == 0)
            frames = 1;
        // Size columns use integer division, so 1000 bytes over 3 frames print as 333.
        std::printf("  %-26s %12zu %14zu %12zu %14.3f\n", change->name(), rows / frames, raw / frames,
                    sent / frames, compress / frames);
    }
    benchScreenChannel(client, grabber, changes);
    benchSharedCapture(client, changes);
    return true;
}

// The screen channel's cost of the same scripted changes: bytes of each update message (before the
// WebSocket frame header of 2-10 bytes) and the time to turn a capture into it.
void benchScreenChannel(XClient& client, ScreenGrabber& grabber,
                        std::unique_ptr<ScriptedChange> (&changes)[3]) {
    std::printf("  %-26s %12s %14s\n", "screen channel, per update", "bytes", "encode ms");
    for (auto& change : changes) {
        // current mirrors the capture at the grabber's size; shown is what the viewer already has.
        PixelFrame current;
        PixelFrame shown;
        current.resize(grabber.bitmapWidth(), grabber.bitmapHeight());
        UpdateEncoder encoder;
        std::vector<uint8_t> message;
        change->prepare(client);
        grabber.captureFrame();
        int32_t first = 0;
        int32_t last = 0;
        if (grabber.changed)
            takeChangedLines(grabber, current, first, last);
        shown = current; // the viewer already shows the starting screen
        RowHashes currentHashes;
        // All rows are hashed once here; each step afterwards rehashes only rows first through
        // last.
        hashRows(current, 0, current.height - 1, currentHashes);
        // shown and its hashes start equal to current, so the first update encodes only what
        // differs from the starting screen.
        RowHashes shownHashes = currentHashes;
        size_t bytes = 0;
        double encode = 0;
        int updates = 0;
        for (int step = 0; step < SCRIPT_STEPS; ++step) {
            change->step(client, step + 100);
            grabber.captureFrame();
            if (!grabber.changed)
                continue;
            // The encode time covers taking the lines, hashing and building, not the capture
            // itself.
            const auto start = Clock::now();
            takeChangedLines(grabber, current, first, last);
            hashRows(current, first, last, currentHashes);
            const bool sent = encoder.build(current, currentHashes, shown, shownHashes, first, last,
                                            static_cast<uint32_t>(step), message);
            encode += millisecondsSince(start);
            // An unsent build still adds its time to encode, but it does not count as an update.
            if (!sent)
                continue;
            ++updates;
            bytes += message.size();
        }
        if (updates == 0)
            updates = 1;
        std::printf("  %-26s %12zu %14.3f\n", change->name(), bytes / static_cast<size_t>(updates),
                    encode / updates);
    }
}

// The channel's whole path per update as a viewer's worker runs it: a look at the shared capture
// (the drawn area copied from the display), the viewer's band and the update built from it.
void benchSharedCapture(XClient& client, std::unique_ptr<ScriptedChange> (&changes)[3]) {
    std::printf("  %-26s %12s %14s %14s\n", "shared capture, per update", "bytes", "look+build ms", "CPU ms");
    for (auto& change : changes) {
        // Each change gets a fresh SharedCapture whose factory makes a new ScreenGrabber, with one
        // viewer added.
        auto capture = std::make_shared<SharedCapture>([] { return std::make_unique<ScreenGrabber>(); });
        const SharedCapture::ViewerId viewer = capture->addViewer();
        UpdateEncoder encoder(AreaKinds::WithIndexed);
        PixelFrame shown;
        RowHashes shownHashes;
        std::vector<uint8_t> message;
        change->prepare(client);
        auto lookAndBuild = [&](uint32_t sequence) {
            capture->look();
            const SharedCapture::Band band = capture->takeBand(viewer);
            // On the first band or a size change, shown is resized and fully rehashed so its
            // hashes match it.
            if (shown.width != band.width || shown.height != band.height) {
                shown.resize(band.width, band.height);
                hashRows(shown, 0, shown.height - 1, shownHashes);
            }
            // The returned lock is held while build reads the picture and its row hashes, and is
            // released when the lambda returns.
            const auto reading = capture->lockPicture();
            return encoder.build(capture->picture(), capture->pictureRowHashes(), shown, shownHashes,
                                 band.firstLine, band.lastLine, sequence, message);
        };
        // Sequence 0 marks the starting screen; the steps use 1 onward.
        lookAndBuild(0); // the viewer already shows the starting screen
        size_t bytes = 0;
        double spent = 0;
        double processor = 0;
        int updates = 0;
        for (int step = 0; step < SCRIPT_STEPS * 5; ++step) {
            change->step(client, step + 100);
            // The display's drawing notice reaches the capture's own connection a moment later.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto start = Clock::now();
            // Wall time and this thread's CPU time bracket the same call; the first includes
            // waits, the second only this thread's work.
            const double startProcessor = threadCpuMilliseconds();
            const bool sent = lookAndBuild(static_cast<uint32_t>(step + 1));
            spent += millisecondsSince(start);
            processor += threadCpuMilliseconds() - startProcessor;
            if (!sent)
                continue;
            ++updates;
            bytes += message.size();
        }
        if (updates == 0)
            updates = 1;
        std::printf("  %-26s %12zu %14.3f %14.3f\n", change->name(), bytes / static_cast<size_t>(updates),
                    spent / updates, processor / updates);
        // The viewer is removed before the capture is dropped at the end of the iteration.
        capture->removeViewer(viewer);
    }
}

} // namespace

// Both screens are always benchmarked, because benchScreen is called before `&& good` is
// evaluated; the exit status is 1 if either screen failed.
int main() {
    std::printf("Screen benchmark: medians of %d rounds; bytes per frame averaged over %d scripted steps\n",
                TIMING_ROUNDS, SCRIPT_STEPS);
    std::printf("(raw bytes: record with the band uncompressed; sent bytes: with libquodra)\n");
    bool good = benchScreen("1920x1080x24");
    good = benchScreen("240x320x16") && good;
    return good ? 0 : 1;
}
