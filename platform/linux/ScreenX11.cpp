// Screen capture from an X display: MIT-SHM when the server offers it, plain XGetImage otherwise.
#include "platform/linux/ScreenBackends.h"
#include "platform/linux/ScreenPixelConversion.h"
#include "platform/linux/ScreenX11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {

namespace {

class X11Screen final : public ScreenContext {
  public:
    X11Screen(Display* connection, int bitsPerPixel)
        : display(connection), bitsPerPixelOfDisplay(bitsPerPixel) {
        const int screenNumber = DefaultScreen(display);
        root = RootWindow(display, screenNumber);
        visual = DefaultVisual(display, screenNumber);
        depth = DefaultDepth(display, screenNumber);
        screenWidth = DisplayWidth(display, screenNumber);
        screenHeight = DisplayHeight(display, screenNumber);
    }

    ~X11Screen() override {
        if (damage != 0)
            XDamageDestroy(display, damage);
        if (drawnRegion != 0)
            XFixesDestroyRegion(display, drawnRegion);
        releaseSharedImage();
        closeDisplayConnection(display);
    }

    int32_t width() const override { return screenWidth; }
    int32_t height() const override { return screenHeight; }
    uint16_t bitsPerPixel() const override { return static_cast<uint16_t>(bitsPerPixelOfDisplay); }

    bool prepareCopies(const SectionLayout& layout) override {
        const PixelFormat displayFormat{.bitsPerPixel = static_cast<uint16_t>(bitsPerPixelOfDisplay),
                                        .redMask = static_cast<uint32_t>(visual->red_mask),
                                        .greenMask = static_cast<uint32_t>(visual->green_mask),
                                        .blueMask = static_cast<uint32_t>(visual->blue_mask),
                                        .mostSignificantByteFirst = ImageByteOrder(display) == MSBFirst};
        const PixelFormat sectionFormat{.bitsPerPixel = layout.bitsPerPixel,
                                        .redMask = layout.redMask,
                                        .greenMask = layout.greenMask,
                                        .blueMask = layout.blueMask};
        if (!trueColour() || !converter.prepare(displayFormat, sectionFormat))
            return false;
        if (!sharedImage)
            createSharedImage(); // without it every copy goes through plain XGetImage
        return true;
    }

    bool copyScreen(const SectionLayout& layout, uint8_t* pixels, int32_t copyWidth,
                    int32_t copyHeight) override {
        if (sharedImage)
            return copyThroughSharedMemory(layout, pixels, copyWidth, copyHeight);
        // Xlib allocates the image of a plain XGetImage itself; only the shared path is free of that.
        XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(copyWidth),
                                  static_cast<unsigned>(copyHeight), AllPlanes, ZPixmap);
        if (!image)
            return false;
        convertRows(image, layout, pixels, copyWidth, copyHeight);
        XDestroyImage(image);
        return true;
    }

    bool copyScreenArea(const SectionLayout& layout, uint8_t* pixels, ScreenArea area) override {
        if (!sharedImage)
            return false;
        // The server writes the narrowed image with the rows of its own width, padded as the
        // image's format pads them.
        const int pad = sharedImage->bitmap_pad;
        const int wholeBytesPerLine = sharedImage->bytes_per_line;
        sharedImage->width = area.width;
        sharedImage->height = area.height;
        sharedImage->bytes_per_line =
            ((area.width * sharedImage->bits_per_pixel + pad - 1) / pad) * (pad / 8);
        const Status got = XShmGetImage(display, root, sharedImage, area.x, area.y, AllPlanes);
        if (got) {
            const int32_t sectionBytesPerPixel = layout.bitsPerPixel / 8;
            for (int32_t line = 0; line < area.height; ++line) {
                const int32_t y = area.y + line;
                const int32_t row = layout.bottomUp ? layout.height - 1 - y : y;
                converter.convertRow(
                    reinterpret_cast<const uint8_t*>(sharedImage->data) +
                        static_cast<size_t>(line) * static_cast<size_t>(sharedImage->bytes_per_line),
                    pixels + static_cast<size_t>(row) * static_cast<size_t>(layout.stride) +
                        static_cast<size_t>(area.x) * static_cast<size_t>(sectionBytesPerPixel),
                    area.width);
            }
        }
        sharedImage->width = screenWidth;
        sharedImage->height = screenHeight;
        sharedImage->bytes_per_line = wholeBytesPerLine;
        return got != 0;
    }

    bool resized() const override { return sizeChanged; }

    bool drawnArea(ScreenArea& area) const override {
        if (!drawnKnown)
            return false;
        area = drawnBounds;
        return true;
    }

    bool mayHaveChanged() override {
        if (!damageWatched) {
            damageWatched = true;
            watchDamage();
            drawnKnown = false; // the first copy takes the whole screen, whatever was reported
            return true;
        }
        if (damage == 0)
            return true;
        const bool drawn = takeDamageEvents();
        if (drawn)
            emptyDamage();
        return drawn;
    }

    SocketHandle drawingNoticeSocket() const override {
        return damage != 0 ? ConnectionNumber(display) : INVALID_SOCKET_HANDLE;
    }
    // Xlib may have read events off the socket while waiting for a reply (a capture's): they wait in
    // its queue and the socket shows nothing.
    bool drawingNoticeWaiting() override { return damage != 0 && XEventsQueued(display, QueuedAlready) > 0; }

  private:
    // Asks to be told of drawing anywhere on the screen: one event each time the damage goes from
    // empty to not empty. Without the extension every question says true.
    void watchDamage() {
        int errorBase = 0;
        bool present;
        {
            std::lock_guard lock(extensionQueryLock());
            present = XDamageQueryExtension(display, &damageEventBase, &errorBase);
        }
        if (!present)
            return;
        damage = XDamageCreate(display, root, XDamageReportNonEmpty);
        XSelectInput(display, root, StructureNotifyMask);
        int fixesEvents = 0;
        int fixesErrors = 0;
        {
            std::lock_guard lock(extensionQueryLock());
            if (XFixesQueryExtension(display, &fixesEvents, &fixesErrors))
                drawnRegion = XFixesCreateRegion(display, nullptr, 0);
        }
        emptyDamage();
        takeDamageEvents();
    }

    // Reads the events that have arrived: true when one reports drawing.
    bool takeDamageEvents() {
        bool drawn = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            drawn = drawn || event.type == damageEventBase + XDamageNotify;
            // A new screen size (xrandr) reshapes the root window.
            if (event.type == ConfigureNotify && event.xconfigure.window == root &&
                (event.xconfigure.width != screenWidth || event.xconfigure.height != screenHeight)) {
                sizeChanged = true;
                drawn = true;
            }
        }
        return drawn;
    }

    // Emptied and waited for before the copy that follows: drawing from then on is reported anew
    // (drawing that the server sees before the emptying is in the copy).
    // The damage taken out lands in drawnRegion, whose bounds tell where the drawing lies.
    void emptyDamage() {
        drawnKnown = false;
        XDamageSubtract(display, damage, 0, drawnRegion);
        if (drawnRegion == 0) {
            XSync(display, False);
            return;
        }
        int count = 0;
        XRectangle bounds{};
        // Fetching the region waits for the server's answer, as a sync would.
        XRectangle* rectangles = XFixesFetchRegionAndBounds(display, drawnRegion, &count, &bounds);
        if (rectangles)
            XFree(rectangles);
        else
            return;
        // Bounds are clipped to the screen: drawing reported beyond it is of no interest.
        const int32_t left = std::max<int32_t>(0, bounds.x);
        const int32_t top = std::max<int32_t>(0, bounds.y);
        const int32_t right = std::min<int32_t>(screenWidth, bounds.x + static_cast<int32_t>(bounds.width));
        const int32_t bottom =
            std::min<int32_t>(screenHeight, bounds.y + static_cast<int32_t>(bounds.height));
        drawnBounds = ScreenArea{
            .x = left, .y = top, .width = std::max(0, right - left), .height = std::max(0, bottom - top)};
        drawnKnown = true;
    }

    bool trueColour() const { return visual->c_class == TrueColor || visual->c_class == DirectColor; }

    bool copyThroughSharedMemory(const SectionLayout& layout, uint8_t* pixels, int32_t copyWidth,
                                 int32_t copyHeight) {
        // The request takes its size from the image; a smaller copy narrows it for the call.
        sharedImage->width = copyWidth;
        sharedImage->height = copyHeight;
        const Status got = XShmGetImage(display, root, sharedImage, 0, 0, AllPlanes);
        sharedImage->width = screenWidth;
        sharedImage->height = screenHeight;
        if (!got)
            return false;
        convertRows(sharedImage, layout, pixels, copyWidth, copyHeight);
        return true;
    }

    // X images are top-down; a bottom-up section takes screen line y in row (height - 1 - y).
    void convertRows(const XImage* image, const SectionLayout& layout, uint8_t* pixels, int32_t copyWidth,
                     int32_t copyHeight) const {
        for (int32_t y = 0; y < copyHeight; ++y) {
            const int32_t row = layout.bottomUp ? layout.height - 1 - y : y;
            converter.convertRow(reinterpret_cast<const uint8_t*>(image->data) +
                                     static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line),
                                 pixels + static_cast<size_t>(row) * static_cast<size_t>(layout.stride),
                                 copyWidth);
        }
    }

    void createSharedImage() {
        bool shared;
        {
            std::lock_guard lock(extensionQueryLock());
            shared = XShmQueryExtension(display);
        }
        if (!shared)
            return;
        XImage* image =
            XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                            static_cast<unsigned>(screenWidth), static_cast<unsigned>(screenHeight));
        if (!image)
            return;
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            return;
        }
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        const bool mapped = segment.shmaddr != reinterpret_cast<char*>(-1);
        // A server on another machine, or one that cannot reach the segment, refuses the attach.
        const bool attached =
            mapped && requestSucceeds(display, [&] { return XShmAttach(display, &segment) != 0; });
        // Marked for removal at once: the segment goes away with its last user, even after a crash.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (mapped)
                shmdt(segment.shmaddr);
            XDestroyImage(image);
            return;
        }
        image->data = segment.shmaddr;
        sharedImage = image;
    }

    void releaseSharedImage() {
        if (!sharedImage)
            return;
        XShmDetach(display, &segment);
        XSync(display, False);
        XDestroyImage(sharedImage); // frees the structure only; the segment is detached below
        shmdt(segment.shmaddr);
        sharedImage = nullptr;
    }

    Display* display;
    int bitsPerPixelOfDisplay;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    PixelConverter converter;
    XImage* sharedImage = nullptr;
    XShmSegmentInfo segment{};
    bool damageWatched = false;
    Damage damage = 0;
    XserverRegion drawnRegion = 0;
    ScreenArea drawnBounds;
    bool drawnKnown = false;
    bool sizeChanged = false;
    int damageEventBase = 0;
};

// Bits per pixel of the pixmap format that the display's default depth uses.
int pixmapBitsPerPixel(Display* display) {
    const int depth = DefaultDepth(display, DefaultScreen(display));
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bitsPerPixel = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bitsPerPixel = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bitsPerPixel;
}

} // namespace

std::unique_ptr<ScreenContext> openX11Screen() {
    Display* display = openDisplayConnection();
    if (!display)
        return nullptr;
    const int bitsPerPixel = pixmapBitsPerPixel(display);
    if (bitsPerPixel <= 0) {
        closeDisplayConnection(display);
        return nullptr;
    }
    return std::make_unique<X11Screen>(display, bitsPerPixel);
}

} // namespace platform
