// The WebSocket protocol (RFC 6455) on a connection: the opening handshake, and message framing.
#include "server/remote/WebSocket.h"

#include "platform/AsciiText.h"
#include "platform/Digest.h"

#include <cstring>

namespace {

// Appended to the client's key before hashing, the same for every server.
constexpr std::string_view HANDSHAKE_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Close, ping and pong frames carry at most this much, so their length always fits the first
// length byte.
constexpr size_t CONTROL_PAYLOAD_MAXIMUM = 125;
// A key is 16 random bytes in base64: 24 characters ending with "==".
constexpr size_t KEY_LENGTH = 24;

// Whether a comma-separated header value holds token, in any case.
bool listHasToken(const char* value, const char* token) {
    // Splits at commas, skipping leading spaces and tabs and trimming trailing ones: "keep-alive,
    // Upgrade" yields "keep-alive" and "Upgrade", and the second matches "upgrade".
    const size_t tokenLength = std::strlen(token);
    const char* position = value;
    while (*position) {
        // The comma that ended the previous item is skipped here as well.
        while (*position == ' ' || *position == '\t' || *position == ',')
            ++position;
        const char* start = position;
        while (*position && *position != ',')
            ++position;
        const char* end = position;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
            --end;
        // Only words of the token's length are copied and compared.
        if (static_cast<size_t>(end - start) == tokenLength) {
            std::string word(start, end);
            if (platform::equalsIgnoringAsciiCase(word.c_str(), token))
                return true;
        }
    }
    return false;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool validKey(const char* key) {
    // Only the key's shape is checked: 22 base64 characters then "==", as 16 bytes (128 bits) give
    // 21 whole characters, a 22nd holding the last 2 bits, and two pad characters.
    if (std::strlen(key) != KEY_LENGTH || key[22] != '=' || key[23] != '=')
        return false;
    for (size_t i = 0; i < 22; ++i)
        if (!isBase64Character(key[i]))
            return false;
    return true;
}

// 0x0 continuation, 0x1 text, 0x2 binary, 0x8 close, 0x9 ping, 0xA pong; every other opcode is
// reserved.
bool knownOpcode(uint8_t opcode) {
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

} // namespace

// The accept value is base64 of the SHA-1 of key followed by the GUID; the 20-byte digest gives 28
// characters.
std::string webSocketAcceptValue(std::string_view key) {
    std::string joined(key);
    joined.append(HANDSHAKE_GUID);
    const platform::Sha1Digest digest = platform::sha1(joined);
    return platform::base64(digest.data(), digest.size());
}

UpgradeCheck checkUpgradeRequest(const char* upgrade, const char* connection, const char* version,
                                 const char* key) {
    // Both headers may list several tokens; each check looks for its own token among them, in any
    // case.
    if (!upgrade || !connection || !listHasToken(upgrade, "websocket") ||
        !listHasToken(connection, "upgrade"))
        return UpgradeCheck::NotAnUpgrade;
    // Only version 13 is accepted; any other value, or none, is refused before the key is looked
    // at.
    if (!version || std::strcmp(version, "13") != 0)
        return UpgradeCheck::UnsupportedVersion;
    if (!key || !validKey(key))
        return UpgradeCheck::BadKey;
    return UpgradeCheck::Accepted;
}

bool originMatchesHost(const char* origin, const char* host) {
    // A request without an Origin passes; one that has an Origin must name the host given in Host.
    if (!origin)
        return true;
    if (!host)
        return false;
    const char* separator = std::strstr(origin, "://");
    if (!separator)
        return false;
    const std::string originHost(separator + 3);
    // The Origin has no path; a host compares without regard to case.
    return !originHost.empty() && originHost.find('/') == std::string::npos &&
           platform::equalsIgnoringAsciiCase(originHost.c_str(), host);
}

size_t writeFrameHeader(uint8_t header[10], WebSocketOpcode opcode, uint64_t payloadLength) {
    // FIN is always set, so each message goes out in one frame; the mask bit stays clear, since
    // server frames are not masked.
    header[0] = static_cast<uint8_t>(0x80 | static_cast<uint8_t>(opcode));
    // Up to 125 the length fits seven bits. Up to 65535 a 126 is followed by a 16-bit big-endian
    // length, and beyond that a 127 by a 64-bit one: 300 gives 126, 0x01, 0x2C and 4 header bytes.
    if (payloadLength < 126) {
        header[1] = static_cast<uint8_t>(payloadLength);
        return 2;
    }
    if (payloadLength <= 0xFFFF) {
        header[1] = 126;
        header[2] = static_cast<uint8_t>(payloadLength >> 8);
        header[3] = static_cast<uint8_t>(payloadLength);
        return 4;
    }
    header[1] = 127;
    for (int i = 0; i < 8; ++i)
        header[2 + i] = static_cast<uint8_t>(payloadLength >> (8 * (7 - i)));
    return 10;
}

WebSocketReader::Result WebSocketReader::next(WebSocketMessage& message) {
    // After a failure every call returns the same result, and the buffer, already cleared, is
    // never parsed again.
    if (failed)
        return failure;
    auto fail = [&](Result why) {
        failed = true;
        failure = why;
        pending.clear();
        consumed = 0;
        return why;
    };
    for (;;) {
        const uint8_t* data = pending.data() + consumed;
        const size_t available = pending.size() - consumed;
        // Nothing can be judged before the two fixed header bytes: the opcode's flags, then the
        // mask bit and length code.
        if (available < 2)
            return Result::NeedMore;
        const bool fin = (data[0] & 0x80) != 0;
        const uint8_t opcode = data[0] & 0x0F;
        // No extension was agreed, so the reserved bits must be clear; a client always masks.
        if ((data[0] & 0x70) != 0 || !knownOpcode(opcode) || (data[1] & 0x80) == 0)
            return fail(Result::ProtocolError);
        uint64_t length = data[1] & 0x7F;
        size_t headerLength = 2;
        if (length == 126) {
            if (available < 4)
                return Result::NeedMore;
            length = (static_cast<uint64_t>(data[2]) << 8) | data[3];
            headerLength = 4;
        } else if (length == 127) {
            if (available < 10)
                return Result::NeedMore;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | data[2 + i];
            headerLength = 10;
            // A 64-bit length must have its top bit clear.
            if (length >> 63)
                return fail(Result::ProtocolError);
        }
        const bool control = opcode >= 0x8;
        if (control && (!fin || length > CONTROL_PAYLOAD_MAXIMUM))
            return fail(Result::ProtocolError);
        // Control frames may come between fragments and are not counted against the message being
        // gathered.
        const size_t gathered = control ? 0 : fragments.size();
        // Checked before the payload has arrived, so an oversized frame fails at once rather than
        // filling the buffer while it waits.
        if (length > maximumMessageSize || gathered + length > maximumMessageSize)
            return fail(Result::TooBig);
        // The 4-byte mask key follows the header, then the payload.
        if (available < headerLength + 4 + length)
            return Result::NeedMore;

        const uint8_t* mask = data + headerLength;
        const uint8_t* payload = mask + 4;
        std::vector<uint8_t> unmasked(static_cast<size_t>(length));
        // Byte i of the payload is XORed with mask byte i mod 4.
        for (size_t i = 0; i < unmasked.size(); ++i)
            unmasked[i] = payload[i] ^ mask[i % 4];
        consumed += headerLength + 4 + static_cast<size_t>(length);
        // Taken bytes are dropped once they make up most of the buffer, so that it stays small.
        if (consumed > 4096 && consumed * 2 > pending.size()) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
            consumed = 0;
        }

        // A control frame is returned at once, even in the middle of a fragmented message, whose
        // bytes stay in fragments until it ends.
        if (control) {
            message.opcode = static_cast<WebSocketOpcode>(opcode);
            message.payload = std::move(unmasked);
            return Result::Message;
        }
        const bool continuation = opcode == 0x0;
        if (continuation != inFragments)
            return fail(Result::ProtocolError); // a continuation with nothing to continue, or a new message
                                                // inside one
        if (!continuation)
            fragmentsOpcode = static_cast<WebSocketOpcode>(opcode);
        fragments.insert(fragments.end(), unmasked.begin(), unmasked.end());
        // A frame without FIN leaves the message open, so the next data frame must be a
        // continuation.
        inFragments = !fin;
        if (fin) {
            message.opcode = fragmentsOpcode;
            message.payload = std::move(fragments);
            // Cleared after the move so that the next message starts from an empty, known state.
            fragments.clear();
            return Result::Message;
        }
    }
}
