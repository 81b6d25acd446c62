// One capture of the device's screen shared by every viewer of the screen channel.
#pragma once

#include "platform/Socket.h"
#include "server/remote/ScreenGrabber.h"
#include "server/remote/ScreenUpdate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One grabber and one picture of the screen (0x00RRGGBB, top-down) for all viewers. Any viewer's
// thread may look at the screen; the lines a look changed are added to every viewer's band of lines
// still to send, and each viewer takes its own band and compares it with its own picture (its own
// encoder, zlib stream and pace). One lock guards the grabber, the picture and the bands: a viewer
// encodes from the picture while holding it, so that no look changes the lines being compared.
class SharedCapture {
  public:
    using GrabberMaker = std::function<std::unique_ptr<ScreenGrabber>()>;
    using ViewerId = uint32_t;

    // The capture of the device's screen: the one the viewers already share, or a new one. It stops
    // (the grabber and its display connection are freed) when the last holder lets it go.
    static std::shared_ptr<SharedCapture> ofDeviceScreen();

    // A capture of the screens that makeGrabber opens (a test passes an image in memory).
    explicit SharedCapture(GrabberMaker makeGrabber);
    SharedCapture(const SharedCapture&) = delete;
    SharedCapture& operator=(const SharedCapture&) = delete;

    // A new viewer, whose picture is black: its band is the whole screen, so it gets the whole
    // picture. Leaving changes nothing for the others.
    ViewerId addViewer();
    void removeViewer(ViewerId viewer);
    size_t viewerCount() const;

    // What one look at the screen found.
    enum class Look { NoScreen, NotDrawn, Drawn };
    // Copies the area drawn since the last look (by any viewer) into the picture when the display
    // reported drawing, and adds its lines to every viewer's band. A screen of a new size gets a new
    // grabber and picture, and every viewer's band becomes the whole screen. NoScreen when there is
    // no screen to show.
    Look look();

    // A viewer's part of the picture to send.
    struct Band {
        int32_t width = 0;
        int32_t height = 0;
        uint32_t screenSerial = 0; // changes with every new screen size
        int32_t firstLine = 0;
        int32_t lastLine = -1; // below firstLine: nothing to send
        bool empty() const { return lastLine < firstLine; }
    };
    // Hands the viewer its band and empties it.
    Band takeBand(ViewerId viewer);

    // The picture, to be read while the returned lock is held.
    std::unique_lock<std::mutex> lockPicture() const { return std::unique_lock(pictureLock); }
    const PixelFrame& picture() const { return frame; }
    // The hashes of the picture's rows, kept as each look changes them (shared: a changed row is
    // hashed once for all viewers); read under the same lock.
    const RowHashes& pictureRowHashes() const { return frameHashes; }

    // The display's drawing notice (see ScreenContext::drawingNoticeSocket); may be polled by any
    // thread without the lock.
    platform::SocketHandle drawingNoticeSocket() const;
    bool drawingNoticeWaiting();

  private:
    struct Viewer {
        ViewerId id = 0;
        int32_t firstLine = 0;
        int32_t lastLine = -1;
    };
    // Opens a grabber and sizes the picture; with the lock held alone. False without a screen.
    bool openScreen();
    // Whether a drawn area can be copied straight into the picture (one pass over its pixels)
    // rather than through the grabber's bitmap and a conversion.
    bool copiesIntoPicture() const;
    platform::SectionLayout pictureLayout() const;
    void addToBands(int32_t firstLine, int32_t lastLine);

    GrabberMaker makeGrabber;
    mutable std::mutex pictureLock; // the grabber, the picture and the viewers' bands
    std::unique_ptr<ScreenGrabber> grabber;
    PixelFrame frame;
    RowHashes frameHashes;
    std::vector<Viewer> viewers;
    ViewerId nextViewer = 1;
    uint32_t screenSerial = 0;
    bool screenOpen = false;
    bool pictureAheadOfGrabber = false; // areas went into the picture but not the grabber's bitmap
};
