// Tests of the screen channel's input messages: what each becomes, malformed ones refused, and
// every held key and button let go together.
#include "server/remote/ViewerInput.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Records each call as a line of text.
class RecordingInput final : public platform::SyntheticInput {
  public:
    void keyEvent(uint8_t virtualKey, uint32_t flags) override {
        calls.push_back("vk " + std::to_string(virtualKey) + " " + std::to_string(flags));
    }
    void mouseEvent(uint32_t flags, int32_t x, int32_t y) override {
        calls.push_back("mouse " + std::to_string(flags) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void keysymEvent(uint32_t keysym, platform::KeyMotion motion) override {
        calls.push_back(std::string(motion == platform::KeyMotion::Press ? "press " : "release ") +
                        std::to_string(keysym));
    }
    void typeCharacter(uint32_t codePoint) override { calls.push_back("type " + std::to_string(codePoint)); }
    void wheelEvent(int32_t vertical, int32_t horizontal) override {
        calls.push_back("wheel " + std::to_string(vertical) + " " + std::to_string(horizontal));
    }
    std::vector<std::string> calls;
};

Bytes keyMessage(bool down, uint32_t keysym) {
    return {MESSAGE_KEY,
            static_cast<uint8_t>(down ? 1 : 0),
            static_cast<uint8_t>(keysym),
            static_cast<uint8_t>(keysym >> 8),
            static_cast<uint8_t>(keysym >> 16),
            static_cast<uint8_t>(keysym >> 24)};
}

Bytes pointerMessage(uint16_t x, uint16_t y, uint8_t buttons) {
    return {MESSAGE_POINTER,         static_cast<uint8_t>(x),      static_cast<uint8_t>(x >> 8),
            static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), buttons};
}

constexpr uint32_t ABSOLUTE_MOVE = platform::MOUSE_EVENT_ABSOLUTE | platform::MOUSE_EVENT_MOVE;

TEST(ViewerInput, MessagesBecomeTheirInput) {
    const platform::ScreenSize screen{.width = 1000, .height = 500};
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move", {pointerMessage(500, 250, 0)}, {"mouse " + std::to_string(ABSOLUTE_MOVE) + " 32767 32767"}},
        {"middle button down and up",
         {pointerMessage(0, 0, POINTER_MIDDLE), pointerMessage(0, 0, 0)},
         {"mouse " + std::to_string(ABSOLUTE_MOVE | platform::MOUSE_EVENT_MIDDLE_DOWN) + " 0 0",
          "mouse " + std::to_string(ABSOLUTE_MOVE | platform::MOUSE_EVENT_MIDDLE_UP) + " 0 0"}},
        {"left and right together",
         {pointerMessage(0, 0, POINTER_LEFT | POINTER_RIGHT)},
         {"mouse " +
          std::to_string(ABSOLUTE_MOVE | platform::MOUSE_EVENT_LEFT_DOWN | platform::MOUSE_EVENT_RIGHT_DOWN) +
          " 0 0"}},
        {"wheel", {{MESSAGE_WHEEL, 0xFD, 0x01}}, {"wheel -3 1"}},
        {"key of another layout",
         {keyMessage(true, 0xE9), keyMessage(false, 0xE9)},
         {"press 233", "release 233"}},
        {"release of a key never pressed", {keyMessage(false, 0x61)}, {}},
        {"composed text",
         {{MESSAGE_TEXT, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
         {"type 97", "type 233", "type 8364"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInput recording;
        {
            ViewerInput input(&recording, screen);
            for (const Bytes& message : c.messages)
                EXPECT_TRUE(input.handle(message.data(), message.size()));
            EXPECT_EQ(recording.calls, c.calls);
        }
    }
}

TEST(ViewerInput, MalformedMessagesAreRefused) {
    const std::vector<Bytes> cases = {
        {},
        {0x7F},
        {MESSAGE_POINTER, 1, 2},
        {MESSAGE_KEY, 2, 0, 0, 0, 0},
        {MESSAGE_WHEEL, 1},
        {MESSAGE_TEXT, 0xC3},       // cut sequence
        {MESSAGE_TEXT, 0xC0, 0x80}, // overlong
        {MESSAGE_TEXT, 0xED, 0xA0, 0x80},
        {MESSAGE_RELEASE_ALL, 0},
    };
    RecordingInput recording;
    ViewerInput input(&recording, {.width = 100, .height = 100});
    for (const Bytes& message : cases)
        EXPECT_FALSE(input.handle(message.data(), message.size())) << message.size();
    EXPECT_TRUE(recording.calls.empty());
}

TEST(ViewerInput, EverythingHeldIsLetGoTogether) {
    RecordingInput recording;
    {
        ViewerInput input(&recording, {.width = 100, .height = 100});
        for (const Bytes& message :
             {keyMessage(true, 0xFFE1), keyMessage(true, 0x61), pointerMessage(10, 20, POINTER_LEFT)})
            ASSERT_TRUE(input.handle(message.data(), message.size()));
        const Bytes releaseAll{MESSAGE_RELEASE_ALL};
        recording.calls.clear();
        ASSERT_TRUE(input.handle(releaseAll.data(), releaseAll.size()));
        EXPECT_EQ(
            recording.calls,
            (std::vector<std::string>{
                "release 97", "release 65505",
                "mouse " + std::to_string(ABSOLUTE_MOVE | platform::MOUSE_EVENT_LEFT_UP) + " 6553 13107"}));
        EXPECT_TRUE(input.heldKeys().empty());
        EXPECT_EQ(input.heldButtons(), 0);

        // Held again, then the channel ends: the end lets go as well.
        ASSERT_TRUE(input.handle(keyMessage(true, 0xFFE3).data(), 6));
        recording.calls.clear();
    }
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"release 65507"}));
}

TEST(ViewerInput, WithoutABackendMessagesAreReadAndDropped) {
    ViewerInput input(nullptr, {.width = 100, .height = 100});
    const Bytes key = keyMessage(true, 0x61);
    EXPECT_TRUE(input.handle(key.data(), key.size()));
    input.releaseAll();
    EXPECT_TRUE(input.heldKeys().empty());
}

} // namespace
