// Fuzz target: the bytes a viewer sends on the screen channel, cut into WebSocket messages and
// handled as input. Input: one byte that sets the size of the pieces the bytes arrive in, then the
// bytes. Checks that no message exceeds the limit, that a fault stays final, and that every input
// message either is refused or leaves the held keys consistent (all let go at the end).
#include "platform/SyntheticInput.h"
#include "server/remote/ViewerInput.h"
#include "server/remote/WebSocket.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "screen channel: %s\n", what);
        std::abort();
    }
}

// Keeps the keys pressed and not yet released instead of touching any device. A key pressed again
// while held (a browser's key repeat) is still one key held.
class CountingInput : public platform::SyntheticInput {
  public:
    void keyEvent(uint8_t, uint32_t) override {}
    void mouseEvent(uint32_t, int32_t, int32_t) override {}
    void keysymEvent(uint32_t keysym, platform::KeyMotion motion) override {
        if (motion == platform::KeyMotion::Press) {
            pressed.insert(keysym);
        } else {
            require(pressed.erase(keysym) == 1, "only a key held is released");
        }
    }
    std::set<uint32_t> pressed;
};

constexpr size_t MESSAGE_LIMIT = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    CountingInput counting;
    {
        ViewerInput input(&counting, {.width = 1920, .height = 1080});
        WebSocketReader reader(MESSAGE_LIMIT);
        bool faulted = false;
        for (size_t at = 0; at < size; at += piece) {
            reader.append(data + at, size - at < piece ? size - at : piece);
            for (;;) {
                WebSocketMessage message;
                const WebSocketReader::Result result = reader.next(message);
                if (result == WebSocketReader::Result::NeedMore) {
                    require(!faulted, "a fault is final");
                    break;
                }
                if (result != WebSocketReader::Result::Message) {
                    faulted = true;
                    require(reader.next(message) == result, "a fault is final");
                    break;
                }
                require(!faulted, "no message after a fault");
                require(message.payload.size() <= MESSAGE_LIMIT, "a message stays within the limit");
                if (message.opcode == WebSocketOpcode::Binary)
                    input.handle(message.payload.data(), message.payload.size());
                require(counting.pressed.size() == input.heldKeys().size(), "held keys are counted");
            }
            if (faulted)
                break;
        }
    }
    require(counting.pressed.empty(), "every key pressed is let go when the channel ends");
    return 0;
}
