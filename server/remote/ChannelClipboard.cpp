// The screen channel's clipboard messages, between the viewer and the device's clipboard.
#include "server/remote/ChannelClipboard.h"

#include <string>

bool ChannelClipboard::ensureOpen() {
    if (!openTried) {
        openTried = true;
        clipboard = open();
    }
    return clipboard != nullptr;
}

bool ChannelClipboard::handle(const uint8_t* message, size_t size) {
    if (message[0] == MESSAGE_CLIPBOARD_FOLLOW) {
        if (size != 1)
            return false;
        following = true;
        ensureOpen();
        return true;
    }
    const std::string text(reinterpret_cast<const char*>(message + 1), size - 1);
    if (text.size() <= platform::CLIPBOARD_TEXT_MAXIMUM && ensureOpen())
        clipboard->offerText(text);
    return true;
}

bool ChannelClipboard::takeMessageForViewer(std::vector<uint8_t>& message) {
    if (!clipboard)
        return false;
    const std::optional<std::string> copied = clipboard->takeCopiedText();
    if (!copied || !following)
        return false;
    message.assign(1, MESSAGE_CLIPBOARD_TEXT);
    message.insert(message.end(), copied->begin(), copied->end());
    return true;
}
