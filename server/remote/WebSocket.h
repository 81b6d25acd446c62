// The WebSocket protocol (RFC 6455) on a connection: the opening handshake, and message framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of Sec-WebSocket-Accept for a request's Sec-WebSocket-Key.
std::string webSocketAcceptValue(std::string_view key);

// What an upgrade request's headers say (each null when absent).
enum class UpgradeCheck { Accepted, NotAnUpgrade, UnsupportedVersion, BadKey };
UpgradeCheck checkUpgradeRequest(const char* upgrade, const char* connection, const char* version,
                                 const char* key);

// Whether a browser's Origin names the server the request went to (its Host), so that a page of
// another site cannot open the channel in the user's name. No Origin (a program, not a page)
// passes; a malformed one does not.
bool originMatchesHost(const char* origin, const char* host);

enum class WebSocketOpcode : uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close codes this side sends.
inline constexpr uint16_t CLOSE_NORMAL = 1000;
inline constexpr uint16_t CLOSE_PROTOCOL_ERROR = 1002;
inline constexpr uint16_t CLOSE_TOO_BIG = 1009;
inline constexpr uint16_t CLOSE_SERVER_ERROR = 1011;

// The frame header of a server frame: FIN set, never masked. Returns its length (2, 4 or 10).
size_t writeFrameHeader(uint8_t header[10], WebSocketOpcode opcode, uint64_t payloadLength);

// One whole message (or a control frame) from the client.
struct WebSocketMessage {
    WebSocketOpcode opcode = WebSocketOpcode::Binary;
    std::vector<uint8_t> payload;
};

// Collects the client's bytes and cuts them into messages: continuation frames are joined, control
// frames come out between the fragments of a message, every frame is unmasked.
class WebSocketReader {
  public:
    enum class Result { NeedMore, Message, ProtocolError, TooBig };

    // maximumMessage bounds one message's payload (all its fragments together).
    explicit WebSocketReader(size_t maximumMessage) : maximumMessageSize(maximumMessage) {}

    void append(const uint8_t* data, size_t size) { pending.insert(pending.end(), data, data + size); }

    // The next message into message, NeedMore when its bytes have not all arrived, or the fault
    // that ends the connection (the close code to send: 1002 or 1009). A fault is final.
    Result next(WebSocketMessage& message);

  private:
    std::vector<uint8_t> pending;
    size_t consumed = 0; // bytes of pending already taken
    size_t maximumMessageSize;
    bool inFragments = false;
    WebSocketOpcode fragmentsOpcode = WebSocketOpcode::Binary;
    std::vector<uint8_t> fragments;
    bool failed = false;
    Result failure = Result::ProtocolError;
};
