// One capture of the device's screen shared by every viewer of the screen channel.
#include "server/remote/SharedCapture.h"

#include "server/remote/ChangedLines.h"

#include <algorithm>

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
    screenOpen = grabber && grabber->createSurface() != nullptr;
    ++screenSerial;
    if (!screenOpen) {
        frame.resize(0, 0);
        return false;
    }
    // The picture starts black, as every viewer's does, until the first look fills it.
    frame.resize(grabber->bitmapWidth(), grabber->bitmapHeight());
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
    // Each viewer compares the drawn rows with its own picture: the grabber need not.
    if (!grabber->captureDrawnArea(ScreenGrabber::RowComparison::Skip)) {
        screenOpen = false;
        return Look::NoScreen;
    }
    if (!grabber->changed)
        return Look::NotDrawn;
    int32_t firstLine = 0;
    int32_t lastLine = 0;
    takeChangedLines(*grabber, frame, firstLine, lastLine);
    for (Viewer& viewer : viewers) {
        viewer.firstLine = std::min(viewer.firstLine, firstLine);
        viewer.lastLine = std::max(viewer.lastLine, lastLine);
    }
    return Look::Drawn;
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
