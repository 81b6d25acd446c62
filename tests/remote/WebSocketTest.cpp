// Tests of the WebSocket handshake values and of the reader that cuts a client's bytes into
// messages.
#include "server/remote/WebSocket.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Result = WebSocketReader::Result;

// A client frame: masked with a fixed key, as every client frame is.
Bytes clientFrame(uint8_t first, const Bytes& payload, bool masked = true) {
    Bytes frame{first};
    const uint8_t maskBit = masked ? 0x80 : 0x00;
    if (payload.size() < 126) {
        frame.push_back(static_cast<uint8_t>(maskBit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(maskBit | 126);
        frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
        frame.push_back(static_cast<uint8_t>(payload.size()));
    } else {
        frame.push_back(maskBit | 127);
        for (int i = 7; i >= 0; --i)
            frame.push_back(static_cast<uint8_t>(static_cast<uint64_t>(payload.size()) >> (8 * i)));
    }
    const uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked)
        frame.insert(frame.end(), mask, mask + 4);
    for (size_t i = 0; i < payload.size(); ++i)
        frame.push_back(masked ? static_cast<uint8_t>(payload[i] ^ mask[i % 4]) : payload[i]);
    return frame;
}

TEST(WebSocketHandshake, AcceptValueOfTheProtocolsExample) {
    EXPECT_EQ(webSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, UpgradeRequestChecks) {
    const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
    struct Case {
        const char* name;
        const char* upgrade;
        const char* connection;
        const char* version;
        const char* key;
        UpgradeCheck expected;
    };
    const Case cases[] = {
        {"a browser's request", "websocket", "Upgrade", "13", key, UpgradeCheck::Accepted},
        {"tokens in lists and any case", "WebSocket", "keep-alive, upgrade", "13", key,
         UpgradeCheck::Accepted},
        {"no Upgrade header", nullptr, "Upgrade", "13", key, UpgradeCheck::NotAnUpgrade},
        {"another protocol", "h2c", "Upgrade", "13", key, UpgradeCheck::NotAnUpgrade},
        {"Connection without upgrade", "websocket", "keep-alive", "13", key, UpgradeCheck::NotAnUpgrade},
        {"an old version", "websocket", "Upgrade", "8", key, UpgradeCheck::UnsupportedVersion},
        {"no version", "websocket", "Upgrade", nullptr, key, UpgradeCheck::UnsupportedVersion},
        {"no key", "websocket", "Upgrade", "13", nullptr, UpgradeCheck::BadKey},
        {"a short key", "websocket", "Upgrade", "13", "abc==", UpgradeCheck::BadKey},
        {"a key with a space", "websocket", "Upgrade", "13",
         "dGhlIHNhbXBsZSB ub25jZQ==", UpgradeCheck::BadKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkUpgradeRequest(c.upgrade, c.connection, c.version, c.key), c.expected) << c.name;
}

TEST(WebSocketHandshake, OriginMustNameTheHost) {
    struct Case {
        const char* origin;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1:8080", true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"https://Device.Local", "device.local", true},
        {"http://evil.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080", nullptr, false},
        {"null", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/path", "127.0.0.1:8080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(originMatchesHost(c.origin, c.host), c.allowed) << (c.origin ? c.origin : "(none)");
}

TEST(WebSocketFrames, ServerHeadersUseTheShortestLength) {
    const struct {
        uint64_t length;
        Bytes expected;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t header[10];
        const size_t length = writeFrameHeader(header, WebSocketOpcode::Binary, c.length);
        EXPECT_EQ(Bytes(header, header + length), c.expected) << c.length;
    }
}

TEST(WebSocketReader, MaskedMessagesOfEverySizeComeOutUnmasked) {
    for (size_t size : {0u, 5u, 125u, 126u, 1000u, 70000u}) {
        SCOPED_TRACE(size);
        Bytes payload(size);
        for (size_t i = 0; i < size; ++i)
            payload[i] = static_cast<uint8_t>(i * 7);
        WebSocketReader reader(1 << 20);
        const Bytes frame = clientFrame(0x82, payload);
        WebSocketMessage message;
        // Byte by byte for small frames: a frame may arrive in any pieces.
        const size_t piece = size < 200 ? 1 : 4096;
        for (size_t at = 0; at < frame.size(); at += piece) {
            EXPECT_EQ(reader.next(message), Result::NeedMore);
            reader.append(frame.data() + at, std::min(piece, frame.size() - at));
        }
        ASSERT_EQ(reader.next(message), Result::Message);
        EXPECT_EQ(message.opcode, WebSocketOpcode::Binary);
        EXPECT_EQ(message.payload, payload);
        EXPECT_EQ(reader.next(message), Result::NeedMore);
    }
}

TEST(WebSocketReader, FragmentsJoinAndControlFramesComeBetween) {
    WebSocketReader reader(1024);
    Bytes stream;
    for (const Bytes& frame : {clientFrame(0x02, {1, 2}), clientFrame(0x89, {'p'}), clientFrame(0x00, {3}),
                               clientFrame(0x80, {4, 5})})
        stream.insert(stream.end(), frame.begin(), frame.end());
    reader.append(stream.data(), stream.size());
    WebSocketMessage message;
    ASSERT_EQ(reader.next(message), Result::Message);
    EXPECT_EQ(message.opcode, WebSocketOpcode::Ping);
    EXPECT_EQ(message.payload, Bytes{'p'});
    ASSERT_EQ(reader.next(message), Result::Message);
    EXPECT_EQ(message.opcode, WebSocketOpcode::Binary);
    EXPECT_EQ(message.payload, (Bytes{1, 2, 3, 4, 5}));
}

TEST(WebSocketReader, FaultsEndTheStream) {
    const struct {
        const char* name;
        Bytes frame;
        Result expected;
    } cases[] = {
        {"unmasked frame", clientFrame(0x82, {1}, false), Result::ProtocolError},
        {"reserved bit", clientFrame(0xC2, {1}), Result::ProtocolError},
        {"unknown opcode", clientFrame(0x83, {1}), Result::ProtocolError},
        {"continuation of nothing", clientFrame(0x80, {1}), Result::ProtocolError},
        {"fragmented ping", clientFrame(0x09, {1}), Result::ProtocolError},
        {"long ping", clientFrame(0x89, Bytes(126)), Result::ProtocolError},
        {"message over the limit", clientFrame(0x82, Bytes(2000)), Result::TooBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketReader reader(1024);
        reader.append(c.frame.data(), c.frame.size());
        WebSocketMessage message;
        EXPECT_EQ(reader.next(message), c.expected);
        const Bytes good = clientFrame(0x82, {1});
        reader.append(good.data(), good.size());
        EXPECT_EQ(reader.next(message), c.expected) << "a fault is final";
    }
}

TEST(WebSocketReader, NewMessageInsideAFragmentedOneIsAFault) {
    WebSocketReader reader(1024);
    Bytes stream = clientFrame(0x02, {1});
    const Bytes second = clientFrame(0x82, {2});
    stream.insert(stream.end(), second.begin(), second.end());
    reader.append(stream.data(), stream.size());
    WebSocketMessage message;
    EXPECT_EQ(reader.next(message), Result::ProtocolError);
}

TEST(WebSocketReader, FragmentsTogetherOverTheLimitAreTooBig) {
    WebSocketReader reader(100);
    Bytes stream = clientFrame(0x02, Bytes(60));
    const Bytes second = clientFrame(0x80, Bytes(60));
    stream.insert(stream.end(), second.begin(), second.end());
    reader.append(stream.data(), stream.size());
    WebSocketMessage message;
    EXPECT_EQ(reader.next(message), Result::TooBig);
}

} // namespace
