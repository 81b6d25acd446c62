// The viewer's input messages on the screen channel, and the synthetic input each becomes.
#include "server/remote/ViewerInput.h"

#include "platform/ByteOrder.h"
#include "server/remote/InputEvent.h"

#include <algorithm>

namespace {

// Decodes one UTF-8 sequence at text; its length, or 0 when it is not a valid one.
size_t decodeUtf8(const uint8_t* text, size_t size, uint32_t& codePoint) {
    const uint8_t lead = text[0];
    // The lead byte's high bits give the sequence's length: 0xxxxxxx one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four. A continuation byte (10xxxxxx) or anything from 0xF8 up is no
    // lead and gives 0.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    // Refusing a length beyond size catches a sequence cut off by the message's end before the
    // loop reads past it.
    if (length == 0 || length > size)
        return 0;
    // The mask keeps only the lead's value bits: for length 2, 0x7F >> 2 = 0x1F keeps five; for 3,
    // 0x0F; for 4, 0x07.
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused, as are values beyond 0x10FFFF and surrogate halves, so each code
    // point is taken only in its shortest form. For example, C0 80 decodes to 0, which is below
    // 0x80.
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool ViewerInput::handle(const uint8_t* message, size_t size) {
    // An empty message has no type byte.
    if (size == 0)
        return false;
    switch (message[0]) {
    case MESSAGE_POINTER:
        // Fixed-size messages must be exactly their size: type, u16 x, u16 y and u8 buttons make
        // 6.
        if (size != 6)
            return false;
        pointer(platform::loadLittleEndian16(message + 1), platform::loadLittleEndian16(message + 3),
                message[5]);
        return true;
    case MESSAGE_WHEEL:
        if (size != 3)
            return false;
        if (input)
            input->wheelEvent(static_cast<int8_t>(message[1]), static_cast<int8_t>(message[2]));
        return true;
    case MESSAGE_KEY:
        // Type, motion byte and u32 keysym make 6; a motion other than 0 or 1 is malformed.
        if (size != 6 || message[1] > 1)
            return false;
        key(platform::loadLittleEndian32(message + 2),
            message[1] == 1 ? platform::KeyMotion::Press : platform::KeyMotion::Release);
        return true;
    case MESSAGE_TEXT:
        // The whole rest is text; an empty text is accepted and types nothing.
        return text(message + 1, size - 1);
    case MESSAGE_RELEASE_ALL:
        if (size != 1)
            return false;
        releaseAll();
        return true;
    default:
        return false;
    }
}

void ViewerInput::pointer(uint32_t x, uint32_t y, uint8_t buttons) {
    // Bits beyond the three buttons are dropped, so they never reach buttonsHeld.
    buttons &= POINTER_LEFT | POINTER_MIDDLE | POINTER_RIGHT;
    lastX = x;
    lastY = y;
    // Edges, not levels, become events: held 0x01 and a message with 0x04 give pressed 0x04 and
    // released 0x01, so one event lets go of left and presses right.
    const uint8_t pressed = buttons & ~buttonsHeld;
    const uint8_t released = buttonsHeld & ~buttons;
    // Held buttons and position are kept even with no backend or screen size, so releaseAll and
    // heldButtons follow the messages alone.
    buttonsHeld = buttons;
    if (!input || screen.width <= 0 || screen.height <= 0)
        return;
    uint32_t flags = platform::MOUSE_EVENT_ABSOLUTE | platform::MOUSE_EVENT_MOVE;
    const struct {
        uint8_t bit;
        uint32_t down;
        uint32_t up;
    } table[] = {
        {POINTER_LEFT, platform::MOUSE_EVENT_LEFT_DOWN, platform::MOUSE_EVENT_LEFT_UP},
        {POINTER_MIDDLE, platform::MOUSE_EVENT_MIDDLE_DOWN, platform::MOUSE_EVENT_MIDDLE_UP},
        {POINTER_RIGHT, platform::MOUSE_EVENT_RIGHT_DOWN, platform::MOUSE_EVENT_RIGHT_UP},
    };
    for (const auto& entry : table) {
        if (pressed & entry.bit)
            flags |= entry.down;
        if (released & entry.bit)
            flags |= entry.up;
    }
    // Move is always set, so a button change also places the pointer; x and y are scaled against
    // the screen's width and height.
    input->mouseEvent(flags, scaleToAbsolute(x, screen.width), scaleToAbsolute(y, screen.height));
}

void ViewerInput::key(uint32_t keysym, platform::KeyMotion motion) {
    // Each keysym is held once: a repeated press is passed on but not added again.
    const auto held = std::find(keysHeld.begin(), keysHeld.end(), keysym);
    if (motion == platform::KeyMotion::Press) {
        if (held == keysHeld.end())
            keysHeld.push_back(keysym);
    } else {
        if (held == keysHeld.end())
            return; // never pressed through this channel: nothing to let go
        keysHeld.erase(held);
    }
    if (input)
        input->keysymEvent(keysym, motion);
}

bool ViewerInput::text(const uint8_t* utf8, size_t size) {
    size_t at = 0;
    while (at < size) {
        uint32_t codePoint = 0;
        const size_t length = decodeUtf8(utf8 + at, size - at, codePoint);
        // One bad sequence fails the message, but the characters before it have already been
        // typed.
        if (length == 0)
            return false;
        if (input)
            input->typeCharacter(codePoint);
        at += length;
    }
    return true;
}

void ViewerInput::releaseAll() {
    // Keys in the reverse order of their presses: modifiers pressed first are let go last.
    while (!keysHeld.empty()) {
        const uint32_t keysym = keysHeld.back();
        keysHeld.pop_back();
        if (input)
            input->keysymEvent(keysym, platform::KeyMotion::Release);
    }
    // Buttons go up at the last place the viewer sent, so the pointer does not jump.
    if (buttonsHeld)
        pointer(lastX, lastY, 0);
}
