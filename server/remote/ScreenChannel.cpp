// The screen channel: one WebSocket per viewer carrying screen updates to it and its input back.
#include "platform/Screen.h"
#include "platform/SyntheticInput.h"
#include "platform/TickCount.h"
#include "server/net/Connection.h"
#include "server/remote/ChannelClipboard.h"
#include "server/remote/RemoteSessions.h"
#include "server/remote/ScreenUpdate.h"
#include "server/remote/SharedCapture.h"
#include "server/remote/ViewerInput.h"
#include "server/remote/WebSocket.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Up to 60 updates a second while the screen changes; a still screen is looked at less often.
constexpr uint32_t BUSY_CAPTURE_MILLISECONDS = 16;
constexpr uint32_t STILL_CAPTURE_MILLISECONDS = 33;
// A display that tells of its drawing wakes the channel itself; this is only a safety net.
constexpr uint32_t NOTICE_WAIT_MILLISECONDS = 1000;
// Another viewer may take the drawing notice first and leave this one a band to send without a
// notice of its own: while viewers share the capture, each looks for such a band this often.
constexpr uint32_t SHARED_NOTICE_WAIT_MILLISECONDS = 50;
constexpr int CLIPBOARD_ANSWER_MILLISECONDS = 50;
// The server sends the next update while at most this many are not yet acknowledged, so that a
// slow link never holds a queue: changes made meanwhile join the next update.
constexpr uint32_t UNACKNOWLEDGED_MAXIMUM = 1;
// A viewer's messages are small; anything larger is refused.
constexpr size_t VIEWER_MESSAGE_MAXIMUM = 64 * 1024;
constexpr size_t RECEIVE_CHUNK = 4096;

// Header and payload leave in one send: a payload sent after its header would wait, on a connection
// that delays small writes, until the viewer acknowledged the header (tens of milliseconds).
bool sendFrame(Connection& connection, WebSocketOpcode opcode, const uint8_t* payload, size_t size) {
    uint8_t header[10];
    const size_t headerLength = writeFrameHeader(header, opcode, size);
    std::vector<uint8_t> frame(headerLength + size);
    std::copy(header, header + headerLength, frame.begin());
    if (size != 0)
        std::copy(payload, payload + size, frame.begin() + static_cast<std::ptrdiff_t>(headerLength));
    return connection.sendAll(frame.data(), static_cast<int64_t>(frame.size())) ==
           static_cast<int64_t>(frame.size());
}

void sendClose(Connection& connection, uint16_t code) {
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    sendFrame(connection, WebSocketOpcode::Close, payload, sizeof payload);
}

// Answers the upgrade request: the switch to the WebSocket protocol, or a refusal. True when the
// channel is open.
bool acceptUpgrade(Connection& connection) {
    const char* key = connection.headers.findValue("Sec-WebSocket-Key");
    const UpgradeCheck check = checkUpgradeRequest(
        connection.headers.findValue("Upgrade"), connection.headers.findValue("Connection"),
        connection.headers.findValue("Sec-WebSocket-Version"), key);
    if (!originMatchesHost(connection.headers.findValue("Origin"), connection.headers.findValue("Host"))) {
        static constexpr char FORBIDDEN[] =
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        connection.sendAll(FORBIDDEN, sizeof FORBIDDEN - 1);
        return false;
    }
    if (check != UpgradeCheck::Accepted) {
        // 426 names the version this side speaks; anything else wrong is a bad request.
        const std::string reply =
            check == UpgradeCheck::UnsupportedVersion
                ? "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n"
                : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        connection.sendAll(reply.data(), static_cast<int64_t>(reply.size()));
        return false;
    }
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        webSocketAcceptValue(key) + "\r\n\r\n";
    return connection.sendAll(reply.data(), static_cast<int64_t>(reply.size())) ==
           static_cast<int64_t>(reply.size());
}

// Whether the channel's URL asks for the given word in its query ("/.kelvane/screen?indexed"):
// the viewer names the area kinds it draws beyond the first four.
bool queryNames(const char* url, std::string_view word) {
    const char* query = std::strchr(url, '?');
    if (query == nullptr)
        return false;
    std::string_view rest(query + 1);
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        if (rest.substr(0, end) == word)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// What one look at the screen found: no drawing reported, drawing that left the picture as it was,
// or a changed picture.
enum class Capture { NotDrawn, Unchanged, Changed };

// What one viewer message did to the channel.
enum class Handled { Continue, Closed, Failed };

class Channel {
  public:
    explicit Channel(Connection& client)
        : connection(client), reader(VIEWER_MESSAGE_MAXIMUM), syntheticInput(platform::openSyntheticInput()),
          input(syntheticInput.get(), platform::readScreenSize()),
          encoder(queryNames(client.url, "indexed") ? AreaKinds::WithIndexed : AreaKinds::Basic),
          capture(SharedCapture::ofDeviceScreen()), viewer(capture->addViewer()) {}

    ~Channel() { capture->removeViewer(viewer); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void run() {
        const SharedCapture::Band first = capture->takeBand(viewer);
        if (!startPicture(first))
            return;
        pending = first;

        uint32_t nextCapture = platform::tickCount();
        uint32_t lastHeard = platform::tickCount();
        bool waitingForDrawing = false;
        while (!connection.isRetired()) {
            if (!passClipboardOn())
                break;
            const uint32_t now = platform::tickCount();
            const bool maySend = unacknowledged <= UNACKNOWLEDGED_MAXIMUM;
            if (maySend && (static_cast<int32_t>(now - nextCapture) >= 0 ||
                            (waitingForDrawing && capture->drawingNoticeWaiting()))) {
                const Capture result = captureAndSend();
                if (failed)
                    break;
                // A display that tells of its drawing is waited on while it is still; others are
                // looked at again after a while.
                waitingForDrawing = result == Capture::NotDrawn &&
                                    capture->drawingNoticeSocket() != platform::INVALID_SOCKET_HANDLE;
                const uint32_t noticeWait =
                    capture->viewerCount() > 1 ? SHARED_NOTICE_WAIT_MILLISECONDS : NOTICE_WAIT_MILLISECONDS;
                nextCapture = now + (result == Capture::Changed ? BUSY_CAPTURE_MILLISECONDS
                                     : waitingForDrawing        ? noticeWait
                                                                : STILL_CAPTURE_MILLISECONDS);
            }
            // While updates wait for acknowledgements only the viewer can wake the loop.
            int wait =
                !maySend ? 200 : std::max(0, static_cast<int32_t>(nextCapture - platform::tickCount()));
            // The device's programs wait for their pastes: the clipboard is answered often.
            if (clipboard.isOpen())
                wait = std::min(wait, CLIPBOARD_ANSWER_MILLISECONDS);
            if (maySend && waitingForDrawing) {
                if (capture->drawingNoticeWaiting())
                    continue;
                const platform::Result<platform::EitherReadable> ready =
                    connection.waitForClientOr(capture->drawingNoticeSocket(), wait);
                if (!ready)
                    break;
                if (ready.value().second)
                    nextCapture = platform::tickCount(); // drawing: captured at once
                if (!ready.value().first)
                    continue;
            } else {
                const platform::Result<platform::Readiness> ready = connection.waitForClient(wait);
                if (!ready)
                    break;
                if (ready.value() == platform::Readiness::TimedOut) {
                    // A viewer that acknowledges nothing for the whole time-out is gone.
                    if (!maySend && platform::tickCount() - lastHeard > connection.ioTimeout())
                        break;
                    continue;
                }
            }
            lastHeard = platform::tickCount();
            if (readFromViewer() != Handled::Continue)
                break;
        }
        input.releaseAll();
    }

  private:
    // Describes the screen to the viewer, whose picture then starts black. False when there is no
    // screen to show (the channel is closed) or the viewer could not be reached.
    bool startPicture(const SharedCapture::Band& band) {
        if (band.width <= 0 || band.height <= 0) {
            sendClose(connection, CLOSE_SERVER_ERROR); // no screen to show
            return false;
        }
        shown.resize(band.width, band.height);
        hashRows(shown, 0, band.height - 1, shownHashes);
        screenSerial = band.screenSerial;
        input.setScreenSize({.width = band.width, .height = band.height});
        const uint8_t format[5] = {MESSAGE_SCREEN_FORMAT, static_cast<uint8_t>(band.width),
                                   static_cast<uint8_t>(band.width >> 8), static_cast<uint8_t>(band.height),
                                   static_cast<uint8_t>(band.height >> 8)};
        return sendFrame(connection, WebSocketOpcode::Binary, format, sizeof format);
    }

    // Answers the device's clipboard requests and sends the viewer what the device copied. False
    // when the viewer could not be reached.
    bool passClipboardOn() {
        if (!clipboard.takeMessageForViewer(clipboardMessage))
            return true;
        return sendFrame(connection, WebSocketOpcode::Binary, clipboardMessage.data(),
                         clipboardMessage.size());
    }

    // Looks at the shared screen and, when the viewer's picture differs, sends an update.
    Capture captureAndSend() {
        const SharedCapture::Look look = capture->look();
        if (look == SharedCapture::Look::NoScreen) {
            sendClose(connection, CLOSE_SERVER_ERROR);
            failed = true;
            return Capture::Unchanged;
        }
        const SharedCapture::Band band = capture->takeBand(viewer);
        // A screen of a new size: a new format, then the whole new picture.
        if (band.screenSerial != screenSerial) {
            if (!startPicture(band)) {
                failed = true;
                return Capture::Unchanged;
            }
            pending = band;
        } else if (!band.empty()) {
            pending.firstLine = std::min(pending.firstLine, band.firstLine);
            pending.lastLine = std::max(pending.lastLine, band.lastLine);
        }
        if (pending.empty())
            return look == SharedCapture::Look::Drawn ? Capture::Unchanged : Capture::NotDrawn;
        bool built = false;
        {
            // No look changes the picture while it is compared.
            const auto reading = capture->lockPicture();
            const PixelFrame& current = capture->picture();
            // A new size that came after this band waits for the next look.
            if (current.width != shown.width || current.height != shown.height)
                return Capture::Changed;
            built = encoder.build(current, capture->pictureRowHashes(), shown, shownHashes, pending.firstLine,
                                  pending.lastLine, sequence, message);
        }
        pending.firstLine = shown.height;
        pending.lastLine = -1;
        if (built) {
            if (!sendFrame(connection, WebSocketOpcode::Binary, message.data(), message.size())) {
                failed = true;
                return Capture::Changed;
            }
            ++sequence;
            ++unacknowledged;
        } else if (encoder.failed()) {
            sendClose(connection, CLOSE_SERVER_ERROR);
            failed = true;
        }
        return Capture::Changed;
    }

    Handled readFromViewer() {
        uint8_t buffer[RECEIVE_CHUNK];
        const platform::Result<size_t> received = connection.receiveAvailable(buffer, sizeof buffer);
        if (received.wouldBlock())
            return Handled::Continue;
        if (!received || received.value() == 0)
            return Handled::Failed;
        reader.append(buffer, received.value());
        WebSocketMessage incoming;
        for (;;) {
            switch (reader.next(incoming)) {
            case WebSocketReader::Result::NeedMore:
                return Handled::Continue;
            case WebSocketReader::Result::ProtocolError:
                sendClose(connection, CLOSE_PROTOCOL_ERROR);
                return Handled::Failed;
            case WebSocketReader::Result::TooBig:
                sendClose(connection, CLOSE_TOO_BIG);
                return Handled::Failed;
            case WebSocketReader::Result::Message:
                if (const Handled handled = handleMessage(incoming); handled != Handled::Continue)
                    return handled;
            }
        }
    }

    Handled handleMessage(const WebSocketMessage& incoming) {
        switch (incoming.opcode) {
        case WebSocketOpcode::Ping:
            return sendFrame(connection, WebSocketOpcode::Pong, incoming.payload.data(),
                             incoming.payload.size())
                       ? Handled::Continue
                       : Handled::Failed;
        case WebSocketOpcode::Pong:
            return Handled::Continue;
        case WebSocketOpcode::Close:
            // The close is answered with the same code (or none when none came).
            sendFrame(connection, WebSocketOpcode::Close, incoming.payload.data(),
                      std::min<size_t>(incoming.payload.size(), 2));
            return Handled::Closed;
        case WebSocketOpcode::Text:
            sendClose(connection, CLOSE_PROTOCOL_ERROR); // the channel speaks binary messages only
            return Handled::Failed;
        default:
            break;
        }
        const std::vector<uint8_t>& payload = incoming.payload;
        if (!payload.empty() && payload[0] == MESSAGE_ACKNOWLEDGE) {
            if (payload.size() != 5) {
                sendClose(connection, CLOSE_PROTOCOL_ERROR);
                return Handled::Failed;
            }
            if (unacknowledged > 0)
                --unacknowledged;
            return Handled::Continue;
        }
        if (ChannelClipboard::isClipboardMessage(payload.data(), payload.size())) {
            if (clipboard.handle(payload.data(), payload.size()))
                return Handled::Continue;
            sendClose(connection, CLOSE_PROTOCOL_ERROR);
            return Handled::Failed;
        }
        if (!input.handle(payload.data(), payload.size())) {
            sendClose(connection, CLOSE_PROTOCOL_ERROR);
            return Handled::Failed;
        }
        return Handled::Continue;
    }

    Connection& connection;
    WebSocketReader reader;
    std::unique_ptr<platform::SyntheticInput> syntheticInput;
    ViewerInput input;
    PixelFrame shown;
    RowHashes shownHashes; // of shown's rows, kept between updates
    UpdateEncoder encoder;
    std::shared_ptr<SharedCapture> capture;
    SharedCapture::ViewerId viewer;
    SharedCapture::Band pending; // lines of the shared picture not yet compared with shown
    uint32_t screenSerial = 0;
    ChannelClipboard clipboard;
    std::vector<uint8_t> clipboardMessage;
    std::vector<uint8_t> message;
    uint32_t sequence = 0;
    uint32_t unacknowledged = 0;
    bool failed = false;
};

} // namespace

void runScreenChannel(Connection& connection) {
    if (!acceptUpgrade(connection))
        return;
    Channel channel(connection);
    channel.run();
}
