// The display's clipboard: text offered to the display's programs, and the text they copy.
#pragma once

#include "platform/Socket.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Longer texts are neither offered nor passed on (a screen channel message must hold one).
inline constexpr size_t CLIPBOARD_TEXT_MAXIMUM = 60 * 1024;

// One connection to the display's clipboard (on X, the CLIPBOARD selection), used by one thread.
// It answers the display's programs only while that thread calls takeCopiedText.
class DisplayClipboard {
  public:
    virtual ~DisplayClipboard() = default;

    // Makes utf8 the clipboard's content, until a program of the display copies something else.
    // False when the text is too long or the display refused.
    virtual bool offerText(const std::string& utf8) = 0;

    // Answers the programs that paste what was offered, and reads what they copy: the text a
    // program copied since the last call (UTF-8), when there is one. Never waits.
    virtual std::optional<std::string> takeCopiedText() = 0;

    // Readable when the display has news for takeCopiedText.
    virtual SocketHandle noticeSocket() const = 0;
};

// Opens the clipboard of the display named by DISPLAY; null when there is none. The text copied
// before the opening comes from the first takeCopiedText calls.
std::unique_ptr<DisplayClipboard> openDisplayClipboard();

} // namespace platform
