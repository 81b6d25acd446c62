// Sending a request and noting how sending ended.
#include "client/lib/RequestSender.h"

namespace kelvane::client {

bool RequestSender::send(std::string_view bytes, ClientSocket::ReplyWatch watch) {
    // Watching for a reply while sending lets an upload stop as soon as the server has answered.
    ClientSocket::Status status = socket.sendAll(bytes, watch);
    if (status == ClientSocket::Status::ReplyArrived)
        stoppedReading = true;
    else if (status == ClientSocket::Status::TimedOut)
        problem = SendFailure{ClientError::TimedOut, socket.lastProblem()};
    else if (status == ClientSocket::Status::Failed)
        problem = SendFailure{ClientError::SendFailed, socket.lastProblem()};
    return status == ClientSocket::Status::Done;
}

} // namespace kelvane::client
