// Sends a request over a connection and remembers why sending stopped early, if it did.
#pragma once

#include "client/lib/ClientError.h"
#include "client/lib/ClientSocket.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::client {

struct SendFailure {
    ClientError error = ClientError::None;
    std::string message;
};

class RequestSender {
  public:
    explicit RequestSender(ClientSocket& connection) : socket(connection) {}

    // Sends every byte; returns false when sending stopped instead, because the server began to
    // answer or the connection failed. Nothing more is to be sent after a false.
    // With ReplyWatch::Off, a reply that begins early does not stop sending: for a command whose
    // server answers as it goes.
    bool send(std::string_view bytes,
              ClientSocket::ReplyWatch watch = ClientSocket::ReplyWatch::StopWhenReplyArrives);
    // Tells the server that no more request bytes follow.
    void endRequest() { socket.shutdownSending(); }

    // The server answered before taking the whole request (it gave up on the body).
    bool serverStoppedReading() const { return stoppedReading; }
    // Why sending failed, when the connection failed or timed out.
    const std::optional<SendFailure>& failure() const { return problem; }

  private:
    ClientSocket& socket;
    bool stoppedReading = false;
    std::optional<SendFailure> problem;
};

} // namespace kelvane::client
