// The viewer's input messages on the screen channel, and the synthetic input each becomes. Every
// key and button held is remembered, so that all can be let go together.
#pragma once

#include "platform/Screen.h"
#include "platform/SyntheticInput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Message types, viewer to server (the first byte of each binary message); numbers little-endian.
inline constexpr uint8_t MESSAGE_ACKNOWLEDGE = 1; // u32 sequence of the update drawn
inline constexpr uint8_t MESSAGE_POINTER = 2;     // u16 x, u16 y (screen pixels), u8 buttons held
inline constexpr uint8_t MESSAGE_WHEEL = 3;       // i8 vertical steps (down +), i8 horizontal (right +)
inline constexpr uint8_t MESSAGE_KEY = 4;         // u8 1 pressed / 0 released, u32 X keysym
inline constexpr uint8_t MESSAGE_TEXT = 5;        // UTF-8 text, typed as it is
inline constexpr uint8_t MESSAGE_RELEASE_ALL = 6; // lets go of every key and button held

// Bits of the pointer message's buttons.
inline constexpr uint8_t POINTER_LEFT = 0x01;
inline constexpr uint8_t POINTER_MIDDLE = 0x02;
inline constexpr uint8_t POINTER_RIGHT = 0x04;

class ViewerInput {
  public:
    // input may be null (no backend): the messages are then read and dropped.
    ViewerInput(platform::SyntheticInput* backend, platform::ScreenSize screenSize)
        : input(backend), screen(screenSize) {}
    ~ViewerInput() { releaseAll(); }
    ViewerInput(const ViewerInput&) = delete;
    ViewerInput& operator=(const ViewerInput&) = delete;

    // One input message (not the acknowledgement); false when it is malformed or unknown.
    bool handle(const uint8_t* message, size_t size);

    // Releases every key and button that a message pressed and none released yet.
    void releaseAll();

    // The screen's new size, for the pointer's place.
    void setScreenSize(platform::ScreenSize screenSize) { screen = screenSize; }

    const std::vector<uint32_t>& heldKeys() const { return keysHeld; }
    uint8_t heldButtons() const { return buttonsHeld; }

  private:
    void pointer(uint32_t x, uint32_t y, uint8_t buttons);
    void key(uint32_t keysym, platform::KeyMotion motion);
    bool text(const uint8_t* utf8, size_t size);

    platform::SyntheticInput* input;
    platform::ScreenSize screen;
    std::vector<uint32_t> keysHeld;
    uint8_t buttonsHeld = 0;
    uint32_t lastX = 0;
    uint32_t lastY = 0;
};
