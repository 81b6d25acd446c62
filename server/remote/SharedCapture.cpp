// One capture of the device's screen shared by every viewer of the screen channel.
#include "server/remote/SharedCapture.h"

#include "server/remote/ChangedLines.h"

#include <algorithm>
#include <cstring>

std::shared_ptr<SharedCapture> SharedCapture::ofDeviceScreen() {
    // Held weakly: the capture lives as long as some viewer holds it, and no longer.
    static std::mutex registryLock;
    static std::weak_ptr<SharedCapture> shared;
    std::lock_guard lock(registryLock);
    if (std::shared_ptr<SharedCapture> existing = shared.lock())
        return existing;
    auto created = std::make_shared<SharedCapture>([] { return std::make_unique<ScreenGrabber>(); });
    shared = created;
    return created;
}

SharedCapture::SharedCapture(GrabberMaker maker) : makeGrabber(std::move(maker)) {}

bool SharedCapture::openScreen() {
    grabber = makeGrabber();
    pictureAheadOfGrabber = false;
    screenOpen = grabber && grabber->createSurface() != nullptr;
    ++screenSerial;
    if (!screenOpen) {
        frame.resize(0, 0);
        frameHashes.clear();
        return false;
    }
    // The picture starts black, as every viewer's does, until the first look fills it.
    frame.resize(grabber->bitmapWidth(), grabber->bitmapHeight());
    hashRows(frame, 0, frame.height - 1, frameHashes);
    for (Viewer& viewer : viewers) {
        viewer.firstLine = 0;
        viewer.lastLine = frame.height - 1;
    }
    return true;
}

SharedCapture::ViewerId SharedCapture::addViewer() {
    std::lock_guard lock(pictureLock);
    if (!grabber)
        openScreen();
    viewers.push_back({.id = nextViewer, .firstLine = 0, .lastLine = frame.height - 1});
    return nextViewer++;
}

void SharedCapture::removeViewer(ViewerId viewer) {
    std::lock_guard lock(pictureLock);
    std::erase_if(viewers, [viewer](const Viewer& each) { return each.id == viewer; });
}

size_t SharedCapture::viewerCount() const {
    std::lock_guard lock(pictureLock);
    return viewers.size();
}

SharedCapture::Look SharedCapture::look() {
    std::lock_guard lock(pictureLock);
    if (!screenOpen)
        return Look::NoScreen;
    // A still screen costs no copy where the display reports its drawing.
    if (!grabber->screenMayHaveChanged())
        return Look::NotDrawn;
    if (grabber->screenResized()) {
        grabber.reset(); // one display connection at a time
        if (!openScreen() || !grabber->screenMayHaveChanged())
            return screenOpen ? Look::Drawn : Look::NoScreen;
    }
    platform::ScreenArea area;
    if (copiesIntoPicture() && grabber->screenDC->drawnArea(area)) {
        if (area.width <= 0 || area.height <= 0)
            return Look::NotDrawn; // drawing that left the screen as it was
        if (area.x >= 0 && area.y >= 0 && area.x <= frame.width - area.width &&
            area.y <= frame.height - area.height &&
            grabber->screenDC->copyScreenArea(pictureLayout(),
                                              reinterpret_cast<uint8_t*>(frame.pixels.data()), area)) {
            pictureAheadOfGrabber = true;
            hashRows(frame, area.y, area.y + area.height - 1, frameHashes);
            addToBands(area.y, area.y + area.height - 1);
            return Look::Drawn;
        }
    }
    // Each viewer compares the drawn rows with its own picture: the grabber need not.
    if (!grabber->captureDrawnArea(ScreenGrabber::RowComparison::Skip)) {
        screenOpen = false;
        return Look::NoScreen;
    }
    if (pictureAheadOfGrabber) {
        // The grabber's own copy missed what went straight into the picture, so its band may miss
        // lines that differ from the picture: the whole screen is taken.
        grabber->firstChangedRow = 0;
        grabber->lastChangedRow = frame.height - 1;
        grabber->changed = true;
        pictureAheadOfGrabber = false;
    }
    if (!grabber->changed)
        return Look::NotDrawn;
    int32_t firstLine = 0;
    int32_t lastLine = 0;
    takeChangedLines(*grabber, frame, firstLine, lastLine);
    hashRows(frame, firstLine, lastLine, frameHashes);
    addToBands(firstLine, lastLine);
    return Look::Drawn;
}

bool SharedCapture::copiesIntoPicture() const {
    // The capture's pixels at 32 bits are little-endian 0x00RRGGBB words: the picture's own format
    // on a little-endian host.
    const uint32_t one = 1;
    uint8_t firstByte = 0;
    std::memcpy(&firstByte, &one, 1);
    return firstByte == 1 && grabber->bitmapBitsPerPixel() == 32;
}

platform::SectionLayout SharedCapture::pictureLayout() const {
    return {.width = frame.width,
            .height = frame.height,
            .bottomUp = false,
            .bitsPerPixel = 32,
            .redMask = 0xFF0000,
            .greenMask = 0x00FF00,
            .blueMask = 0x0000FF,
            .stride = frame.width * 4};
}

void SharedCapture::addToBands(int32_t firstLine, int32_t lastLine) {
    for (Viewer& viewer : viewers) {
        viewer.firstLine = std::min(viewer.firstLine, firstLine);
        viewer.lastLine = std::max(viewer.lastLine, lastLine);
    }
}

SharedCapture::Band SharedCapture::takeBand(ViewerId viewer) {
    std::lock_guard lock(pictureLock);
    Band band{.width = frame.width, .height = frame.height, .screenSerial = screenSerial};
    for (Viewer& each : viewers) {
        if (each.id != viewer)
            continue;
        band.firstLine = each.firstLine;
        band.lastLine = each.lastLine;
        each.firstLine = frame.height;
        each.lastLine = -1;
    }
    return band;
}

platform::SocketHandle SharedCapture::drawingNoticeSocket() const {
    std::lock_guard lock(pictureLock);
    return grabber ? grabber->drawingNoticeSocket() : platform::INVALID_SOCKET_HANDLE;
}

bool SharedCapture::drawingNoticeWaiting() {
    std::lock_guard lock(pictureLock);
    return grabber && grabber->drawingNoticeWaiting();
}
