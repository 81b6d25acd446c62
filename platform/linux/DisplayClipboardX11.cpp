// The X CLIPBOARD selection: a window of its own that owns it to offer text and asks its owner for
// the text a program copied, told of each new owner by the XFixes extension.
#include "platform/DisplayClipboard.h"
#include "platform/linux/ScreenX11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <vector>

namespace platform {

namespace {

// Text of the STRING target is Latin-1.
std::string latin1ToUtf8(const unsigned char* bytes, size_t count) {
    // Bytes below 0x80 are copied as they are; each other byte becomes two UTF-8 bytes, so 0xE9
    // becomes 0xC3 0xA9.
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            text += static_cast<char>(0xC0 | (bytes[i] >> 6));
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    return text;
}

// Characters beyond Latin-1 become '?' for programs that ask for STRING.
std::string utf8ToLatin1(const std::string& utf8) {
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The sequence length is read from the lead byte so the whole character is skipped,
        // whatever it maps to.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Only leads 0xC2 and 0xC3 encode U+0080 to U+00FF, which Latin-1 holds: 0xC3 0xA9 gives
        // (0x03 << 6) | 0x29 = 0xE9; every other multi-byte character becomes one '?'.
        if (lead < 0x80)
            text += static_cast<char>(lead);
        else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size())
            text +=
                static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            text += '?';
        i += length;
    }
    return text;
}

// Owns one display connection and one 1x1 window, which serves both as the selection owner when
// text is offered and as the requestor whose property receives a copied text; takeCopiedText does
// all event handling, so programs that paste are answered only while it runs.
class X11Clipboard final : public DisplayClipboard {
  public:
    X11Clipboard(Display* connection, int fixesEvents) : display(connection), fixesEventBase(fixesEvents) {
        const Window root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        utf8String = XInternAtom(display, "UTF8_STRING", False);
        targets = XInternAtom(display, "TARGETS", False);
        textTarget = XInternAtom(display, "TEXT", False);
        incremental = XInternAtom(display, "INCR", False);
        // The property on the window into which owners write converted text.
        receiving = XInternAtom(display, "KELVANE_CLIPBOARD", False);
        // The server reports every change of CLIPBOARD owner to this window as an XFixes event.
        XFixesSelectSelectionInput(display, window, clipboard, XFixesSetSelectionOwnerNotifyMask);
        // What was copied before the opening is asked for as if it had just been copied.
        if (XGetSelectionOwner(display, clipboard) != 0)
            ask(utf8String, CurrentTime);
        XFlush(display);
    }

    ~X11Clipboard() override {
        XDestroyWindow(display, window);
        closeDisplayConnection(display);
    }

    // Text above CLIPBOARD_TEXT_MAXIMUM is refused and nothing changes; otherwise it is kept for
    // later paste requests before ownership is claimed.
    bool offerText(const std::string& utf8) override {
        if (utf8.size() > CLIPBOARD_TEXT_MAXIMUM)
            return false;
        offered = utf8;
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        // The owner is read back, so false means another client holds the clipboard now.
        const bool owning = XGetSelectionOwner(display, clipboard) == window;
        XFlush(display);
        return owning;
    }

    // Drains every queued event without blocking; when several replies arrive in one call, the
    // last usable text wins, and nullopt means no new copy arrived.
    std::optional<std::string> takeCopiedText() override {
        std::optional<std::string> copied;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // The XFixes event code is relative to the base the extension reported at opening.
            if (event.type == fixesEventBase + XFixesSelectionNotify) {
                const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                // Our own offer is not news; a program's copy is asked for at once.
                if (notice.owner != window && notice.owner != 0)
                    ask(utf8String, notice.selection_timestamp);
            } else if (event.type == SelectionNotify) {
                if (std::optional<std::string> text = receive(event.xselection))
                    copied = std::move(text);
            } else if (event.type == SelectionRequest) {
                answer(event.xselectionrequest);
            } else if (event.type == SelectionClear) {
                // Another client took the clipboard, so the offered text is no longer served.
                offered.clear();
            }
        }
        XFlush(display);
        return copied;
    }

    // The connection's socket becomes readable when events are queued for takeCopiedText.
    SocketHandle noticeSocket() const override { return ConnectionNumber(display); }

  private:
    void ask(Atom target, Time when) {
        // Deleting first keeps an old value from being read as the new reply; the owner answers
        // with a SelectionNotify handled in receive.
        XDeleteProperty(display, window, receiving);
        XConvertSelection(display, clipboard, target, receiving, window, when);
    }

    std::optional<std::string> receive(const XSelectionEvent& reply) {
        // Property 0 means the owner refused the conversion; the STRING fallback is asked only
        // after a UTF-8 refusal, so a STRING refusal ends the exchange.
        if (reply.property == 0) {
            // An owner that has no UTF-8 text may still have Latin-1 text.
            if (reply.target == utf8String)
                ask(XA_STRING, reply.time);
            return std::nullopt;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, a quarter of the maximum plus one; a maximum of 1000
        // bytes would ask for 251 units, 1004 bytes, so anything longer leaves a remainder. True
        // deletes the property once read.
        if (XGetWindowProperty(display, window, receiving, 0,
                               static_cast<long>(CLIPBOARD_TEXT_MAXIMUM / 4 + 1), True, AnyPropertyType,
                               &type, &format, &count, &left, &data) != Success)
            return std::nullopt;
        std::optional<std::string> text;
        // Text sent in pieces (INCR) is longer than any that is passed on; so is a text left over.
        if (data && format == 8 && left == 0 && type != incremental && count <= CLIPBOARD_TEXT_MAXIMUM) {
            if (type == XA_STRING)
                text = latin1ToUtf8(data, count);
            else if (type == utf8String)
                text = std::string(reinterpret_cast<const char*>(data), count);
        }
        // The buffer is freed on every path that got one, kept text having been copied out.
        if (data)
            XFree(data);
        return text;
    }

    // A program pastes: the text goes into the property it named, in the form it asked for.
    void answer(const XSelectionRequestEvent& request) {
        // Selection, target and time are copied from the request so the requestor can match the
        // reply.
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Old programs name no property: the target's name serves.
        const Atom property = request.property != 0 ? request.property : request.target;
        // Property 0 tells the requestor the conversion failed; it stays so for another selection,
        // a request to a window that is not the owner, or an unknown target.
        reply.property = 0;
        if (request.selection == clipboard && request.owner == window) {
            if (request.target == targets) {
                // The TARGETS answer lists four atoms as 32-bit items: what a pasting program may
                // ask for.
                const Atom offeredTargets[] = {targets, utf8String, textTarget, XA_STRING};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offeredTargets), 4);
                reply.property = property;
            } else if (request.target == utf8String || request.target == textTarget) {
                XChangeProperty(display, request.requestor, property, utf8String, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered.data()),
                                static_cast<int>(offered.size()));
                reply.property = property;
            } else if (request.target == XA_STRING) {
                // STRING gets the offered text through utf8ToLatin1, so characters beyond Latin-1
                // arrive as '?'.
                const std::string latin1 = utf8ToLatin1(offered);
                XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(latin1.data()),
                                static_cast<int>(latin1.size()));
                reply.property = property;
            }
        }
        // An empty event mask sends the reply to the client that created the requestor window.
        XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    }

    // Owned by this object: closed in the destructor after the window is destroyed.
    Display* display;
    int fixesEventBase;
    Window window = 0;
    Atom clipboard = 0;
    Atom utf8String = 0;
    Atom targets = 0;
    Atom textTarget = 0;
    Atom incremental = 0;
    Atom receiving = 0;
    // Text served to pasting programs; empty after ownership is lost.
    std::string offered;
};

} // namespace

// Null when the display cannot be opened or lacks XFixes; the connection is closed on that failure
// and otherwise passes to the clipboard.
std::unique_ptr<DisplayClipboard> openDisplayClipboard() {
    Display* display = openDisplayConnection();
    if (!display)
        return nullptr;
    int fixesEvents = 0;
    int fixesErrors = 0;
    bool present;
    {
        // Extension queries share one lock with the other code that opens display connections.
        std::lock_guard lock(extensionQueryLock());
        present = XFixesQueryExtension(display, &fixesEvents, &fixesErrors);
    }
    if (!present) {
        closeDisplayConnection(display);
        return nullptr;
    }
    return std::make_unique<X11Clipboard>(display, fixesEvents);
}

} // namespace platform
