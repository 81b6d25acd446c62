// The screen channel's clipboard messages: text the viewer offers becomes the device's clipboard,
// and text copied on the device goes to a viewer that asked to follow it.
#pragma once

#include "platform/DisplayClipboard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Viewer to server (beside the input messages of ViewerInput.h).
inline constexpr uint8_t MESSAGE_CLIPBOARD_OFFER = 7;  // UTF-8 text: the device's clipboard from now on
inline constexpr uint8_t MESSAGE_CLIPBOARD_FOLLOW = 8; // no body: send me what the device copies
// Server to viewer, only after MESSAGE_CLIPBOARD_FOLLOW.
inline constexpr uint8_t MESSAGE_CLIPBOARD_TEXT = 3; // UTF-8 text copied on the device

class ChannelClipboard {
  public:
    // Opens the display's clipboard at the first clipboard message; opener is a test's stand-in.
    using Opener = std::unique_ptr<platform::DisplayClipboard> (*)();
    explicit ChannelClipboard(Opener opener = platform::openDisplayClipboard) : open(opener) {}

    static bool isClipboardMessage(const uint8_t* message, size_t size) {
        return size > 0 && (message[0] == MESSAGE_CLIPBOARD_OFFER || message[0] == MESSAGE_CLIPBOARD_FOLLOW);
    }
    // One clipboard message; false when it is malformed (a follow message with a body). A text too
    // long, or a device without a clipboard, leaves the clipboard as it was.
    bool handle(const uint8_t* message, size_t size);

    // Answers the device's programs and, when the viewer follows the clipboard and a program copied
    // text, fills message with the text's message and returns true.
    bool takeMessageForViewer(std::vector<uint8_t>& message);

    // Readable when the device's clipboard has news; INVALID_SOCKET_HANDLE while it is not open.
    platform::SocketHandle noticeSocket() const {
        return clipboard ? clipboard->noticeSocket() : platform::INVALID_SOCKET_HANDLE;
    }
    bool isOpen() const { return clipboard != nullptr; }

  private:
    bool ensureOpen();

    Opener open;
    std::unique_ptr<platform::DisplayClipboard> clipboard;
    bool openTried = false;
    bool following = false;
};
