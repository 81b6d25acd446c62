// The protocol client's commands over one connection each.
#include "client/lib/CommandClient.h"

#include "client/lib/ClientSocket.h"
#include "client/lib/FileStreams.h"
#include "client/lib/ReplyReader.h"
#include "client/lib/RequestHead.h"
#include "client/lib/RequestSender.h"
#include "client/lib/WireFormat.h"

#include <algorithm>
#include <memory>
#include <type_traits>

namespace kelvane::client {

namespace {

// Uploads move through one buffer of this size, whatever the file's size.
constexpr size_t UPLOAD_BUFFER_SIZE = 64 * 1024;

// Copies the error, message and header into an outcome of another value type; the value stays
// default-constructed, so callers needing one set it afterwards.
template <typename To, typename From>
Outcome<To> carryFailure(Outcome<From>&& from) {
    Outcome<To> to;
    to.error = from.error;
    to.message = std::move(from.message);
    to.header = std::move(from.header);
    return to;
}

// Example: wordCountText(4, 2) gives "the reply body has 2 bytes where 4 were expected".
std::string wordCountText(size_t expected, size_t received) {
    return "the reply body has " + std::to_string(received) + " bytes where " + std::to_string(expected) +
           " were expected";
}

// The typed outcome of a fixed-size reply: its failure carried over, or its bytes turned into the
// value by decode, which reads exactly as many bytes as the reply was required to have.
template <typename Decode>
Outcome<std::invoke_result_t<Decode, const char*>> decodeReply(Outcome<std::string>&& reply, Decode decode) {
    using Value = std::invoke_result_t<Decode, const char*>;
    if (!reply.ok())
        return carryFailure<Value>(std::move(reply));
    Outcome<Value> outcome;
    outcome.header = std::move(reply.header);
    // decode reads from data() with no length; the callers pass an exactReply result, whose size
    // has already been checked against the expected count.
    outcome.value = decode(reply.value.data());
    return outcome;
}

// sent counts only bytes the sender accepted, which is what uploads report as bytes sent.
struct UploadProgress {
    uint64_t sent = 0;
    std::optional<std::string> localProblem; // set when the source ended early or failed
};

// Streams size bytes from source. When the source falls short, the request is ended where it is,
// so that the server stores what it got and answers at once instead of waiting for bytes that
// never come.
UploadProgress sendUploadBody(RequestSender& sender, const ByteSource& source, uint64_t size,
                              ClientSocket::ReplyWatch watch) {
    UploadProgress progress;
    auto buffer = std::make_unique<char[]>(UPLOAD_BUFFER_SIZE);
    // wanted never exceeds the buffer; e.g. size 150000 goes as 65536, 65536 and 18928 bytes.
    while (progress.sent < size) {
        uint64_t wanted = std::min<uint64_t>(UPLOAD_BUFFER_SIZE, size - progress.sent);
        int64_t produced = source(buffer.get(), static_cast<size_t>(wanted));
        // A source that claims more than it was asked for is a failure too; counting those bytes
        // would send more than the announced content length.
        if (produced <= 0 || static_cast<uint64_t>(produced) > wanted) {
            progress.localProblem =
                (produced == 0 ? "the local data ended after " : "reading the local data failed after ") +
                std::to_string(progress.sent) + " of " + std::to_string(size) + " bytes";
            sender.endRequest();
            break;
        }
        // A stopped or failed send ends the loop without a local problem; the sender keeps that
        // failure, and run reads it from the sender.
        if (!sender.send(std::string_view(buffer.get(), static_cast<size_t>(produced)), watch))
            break;
        progress.sent += static_cast<uint64_t>(produced);
    }
    return progress;
}

// The reply failed to arrive, rather than arrived wrong.
bool replyMissing(ClientError error) {
    // These three mean nothing readable came back; with MalformedReply or ShortReply a reply did
    // arrive, and run then reports it rather than the send failure.
    return error == ClientError::TimedOut || error == ClientError::ReceiveFailed ||
           error == ClientError::NoReply;
}

// The failure of a reply made of listing-shaped records, in this order: a record too long for a
// name, a failure of the exchange itself, a reply that ended inside a record.
template <typename T>
void judgeRecordReply(Outcome<T>& outcome, const FolderListingParser& parser, ClientError exchangeError,
                      std::string&& exchangeMessage, const char* tooLong, const char* cut) {
    // The parser's verdict comes first, then the exchange's error; a clean exchange still fails as
    // ShortReply when the parser holds part of a record. When none applies the outcome stays ok.
    if (parser.malformed()) {
        outcome.error = ClientError::MalformedReply;
        outcome.message =
            std::string(tooLong) + " " + std::to_string(FolderListingParser::MAX_NAME_LENGTH) + " bytes";
    } else if (exchangeError != ClientError::None) {
        outcome.error = exchangeError;
        outcome.message = std::move(exchangeMessage);
    } else if (!parser.endsCleanly()) {
        outcome.error = ClientError::ShortReply;
        outcome.message = cut;
    }
}

} // namespace

// Carries one request and reply's results between run and the command method that called it; error
// holds only the first failure.
struct CommandClient::Exchange {
    ClientError error = ClientError::None;
    std::string message;
    ReplyHeader header;
    uint64_t bodyBytes = 0;

    // Upload streaming, when source is set.
    const ByteSource* source = nullptr;
    uint64_t sourceSize = 0;
    uint64_t sourceSent = 0;
    bool serverStoppedReading = false;
    // Whether a reply that begins while the request is sent ends the sending.
    ClientSocket::ReplyWatch watch = ClientSocket::ReplyWatch::StopWhenReplyArrives;

    // First failure wins: in run a local read failure is set before any reply error, so it is the
    // one reported, e.g. LocalFailure rather than a later NoReply.
    void fail(ClientError kind, std::string text) {
        if (error == ClientError::None) {
            error = kind;
            message = std::move(text);
        }
    }
};

// Each call opens a fresh connection, which closes when run returns. Order: connect, send head and
// firstBody, stream the source if set, read the reply through onBody, then pick which failure
// explains the exchange.
void CommandClient::run(Exchange& exchange, int32_t commandId, std::optional<int64_t> contentLength,
                        std::string_view firstBody, const BodyConsumer& onBody) const {
    ClientSocket socket;
    if (!socket.connectTo(options.host, options.port, options.timeoutMilliseconds)) {
        exchange.fail(ClientError::ConnectFailed, socket.lastProblem());
        return;
    }

    // A send failure is remembered but the reply is still read: a server that gave up on the
    // request may have answered before it closed.
    RequestSender sender(socket);
    std::string request =
        requestHead(options.host, options.port, commandId, contentLength, options.sessionToken);
    request += firstBody;
    // The source is streamed only when the head and first body went out whole; otherwise no source
    // bytes are read and sourceSent stays 0.
    if (sender.send(request, exchange.watch) && exchange.source) {
        UploadProgress upload = sendUploadBody(sender, *exchange.source, exchange.sourceSize, exchange.watch);
        exchange.sourceSent = upload.sent;
        if (upload.localProblem)
            exchange.fail(ClientError::LocalFailure, std::move(*upload.localProblem));
    }
    // Recorded before the reply is read, as it concerns the sending only.
    exchange.serverStoppedReading = sender.serverStoppedReading();

    // The reply is read even after a failed or stopped send, as the header comment above explains.
    ReplyReader reader(socket);
    ClientError replyError = reader.read(onBody);
    exchange.header = reader.takeHeader();
    exchange.bodyBytes = reader.bodyBytes();
    // When no reply came, the failed send is the better explanation.
    if (sender.failure() && replyMissing(replyError))
        exchange.fail(sender.failure()->error, sender.failure()->message);
    // Goes through fail, so it is ignored when a local or send failure was already recorded.
    if (replyError != ClientError::None)
        exchange.fail(replyError, reader.problem());
}

// Collects the reply up to maxReplyBytes; the body callback refuses any chunk that would cross the
// limit, e.g. with a limit of 4 a 6-byte chunk stops the reader with nothing appended. room cannot
// underflow since value never exceeds the limit.
Outcome<std::string> CommandClient::sendRaw(const RawRequest& request) const {
    Exchange exchange;
    Outcome<std::string> outcome;
    bool tooLong = false;
    run(exchange, request.commandId, request.contentLength, request.body, [&](const char* data, size_t size) {
        size_t room = request.maxReplyBytes - outcome.value.size();
        if (size > room) {
            tooLong = true;
            return false;
        }
        outcome.value.append(data, size);
        return true;
    });
    // Set directly, not through fail, so it replaces whatever the reader reported when the
    // callback stopped it.
    if (tooLong) {
        exchange.error = ClientError::MalformedReply;
        exchange.message = "the reply is longer than " + std::to_string(request.maxReplyBytes) + " bytes";
    }
    outcome.error = exchange.error;
    outcome.message = std::move(exchange.message);
    outcome.header = std::move(exchange.header);
    return outcome;
}

// The whole body goes with the head, so the content length is the body's length.
Outcome<std::string> CommandClient::fixedReply(Command command, std::string_view body,
                                               size_t maxBytes) const {
    RawRequest request;
    request.commandId = static_cast<int32_t>(command);
    request.body = std::string(body);
    request.contentLength = static_cast<int64_t>(body.size());
    request.maxReplyBytes = maxBytes;
    return sendRaw(request);
}

Outcome<std::string> CommandClient::exactReply(Command command, std::string_view body,
                                               size_t replyBytes) const {
    // A longer reply has already been refused while it arrived.
    auto reply = fixedReply(command, body, replyBytes);
    // Only a shorter reply is left to catch here; an empty body for a one-word reply, for
    // instance, becomes ShortReply.
    if (reply.ok() && reply.value.size() != replyBytes) {
        reply.error = ClientError::ShortReply;
        reply.message = wordCountText(replyBytes, reply.value.size());
    }
    return reply;
}

Outcome<Configuration> CommandClient::getConfiguration() const {
    // Two words and two paths of at most 259 bytes each, with room to spare for a lenient reading.
    auto reply = fixedReply(Command::GetConfigure, "", 4096);
    if (!reply.ok())
        return carryFailure<Configuration>(std::move(reply));
    Outcome<Configuration> outcome;
    outcome.header = std::move(reply.header);
    std::string_view body = reply.value;
    // Bodies under 10 bytes are refused before any field is decoded.
    if (body.size() < 10) {
        outcome.error = ClientError::ShortReply;
        outcome.message = "the configuration reply has only " + std::to_string(body.size()) + " bytes";
        return outcome;
    }
    outcome.value.firstWord = decodeWord(body.data());
    outcome.value.usePasswordWord = decodeWord(body.data() + 4);
    body.remove_prefix(8);
    std::optional<std::string> desktop = takeNarrowString(body);
    // The second path is read only when the first was complete; either missing gives ShortReply,
    // and bytes left after both give MalformedReply.
    std::optional<std::string> pocketPc = desktop ? takeNarrowString(body) : std::nullopt;
    if (!pocketPc) {
        outcome.error = ClientError::ShortReply;
        outcome.message = "the configuration reply ends inside its paths";
        return outcome;
    }
    if (!body.empty()) {
        outcome.error = ClientError::MalformedReply;
        outcome.message =
            "the configuration reply has " + std::to_string(body.size()) + " bytes after its paths";
        return outcome;
    }
    // The two words are set before the checks, so a failed outcome may still carry them; the paths
    // are stored only on success.
    outcome.value.desktopInitPath = std::move(*desktop);
    outcome.value.pocketPcInitPath = std::move(*pocketPc);
    return outcome;
}

// A password that cannot be encoded gives BadArgument and nothing is sent.
Outcome<PasswordComparison> CommandClient::checkPassword(std::string_view password) const {
    std::string problem;
    std::optional<std::string> line = encodeTextLine(password, &problem);
    if (!line)
        return badArgument<PasswordComparison>(problem);
    auto outcome = decodeReply(exactReply(Command::CheckPassword, *line, 4), [](const char* bytes) {
        return PasswordComparison{static_cast<int32_t>(decodeWord(bytes)), {}};
    });
    // Read from the header whatever the outcome, since the header holds whatever part of the reply
    // arrived.
    outcome.value.sessionToken = sessionTokenFrom(outcome.header);
    return outcome;
}

// Records reach onEntry as they arrive, so entries before a failure have already been delivered;
// entryCount is the parser's count even when the outcome fails.
Outcome<ListingSummary> CommandClient::listFolder(std::string_view path,
                                                  const FolderListingParser::EntryCallback& onEntry) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(path, &problem);
    if (!line)
        return badArgument<ListingSummary>(problem);
    FolderListingParser parser(onEntry);
    Exchange exchange;
    run(exchange, static_cast<int32_t>(Command::ListFolder), static_cast<int64_t>(line->size()), *line,
        [&](const char* data, size_t size) { return parser.feed(data, size); });
    Outcome<ListingSummary> outcome;
    outcome.header = std::move(exchange.header);
    outcome.value.entryCount = parser.entryCount();
    judgeRecordReply(outcome, parser, exchange.error, std::move(exchange.message),
                     "a listing record has a name longer than", "the listing ended inside a record");
    return outcome;
}

// value holds the entries that arrived even when the outcome failed, since it is set after the
// failure is carried over.
Outcome<std::vector<FolderEntry>> CommandClient::listFolder(std::string_view path) const {
    std::vector<FolderEntry> entries;
    auto summary = listFolder(path, [&](const FolderEntry& entry) { entries.push_back(entry); });
    Outcome<std::vector<FolderEntry>> outcome = carryFailure<std::vector<FolderEntry>>(std::move(summary));
    outcome.value = std::move(entries);
    return outcome;
}

// The search text is encoded as a path line too; the first encoding failure's problem is reported,
// and the body is the two lines one after the other.
Outcome<SearchSummary> CommandClient::searchNames(std::string_view path, std::string_view text,
                                                  const FolderListingParser::EntryCallback& onMatch) const {
    std::string problem;
    std::optional<std::string> pathLine = encodePathLine(path, &problem);
    std::optional<std::string> textLine = pathLine ? encodePathLine(text, &problem) : std::nullopt;
    if (!pathLine || !textLine)
        return badArgument<SearchSummary>(problem);
    SearchSummary summary;
    // The search reply's records have the listing's shape; those with an empty name are news.
    FolderListingParser parser([&](const FolderEntry& record) {
        if (!record.name.empty()) {
            ++summary.matchCount;
            onMatch(record);
        } else if (record.kindWord == static_cast<uint32_t>(SearchNews::End)) {
            summary.complete = true;
            summary.foldersSearched = static_cast<uint32_t>(record.size >> 32);
            summary.limitFlags = static_cast<uint32_t>(record.size);
        }
    });
    std::string body = *pathLine + *textLine;
    Exchange exchange;
    run(exchange, static_cast<int32_t>(Command::SearchNames), static_cast<int64_t>(body.size()), body,
        [&](const char* data, size_t size) { return parser.feed(data, size); });
    Outcome<SearchSummary> outcome;
    outcome.header = std::move(exchange.header);
    outcome.value = summary;
    judgeRecordReply(outcome, parser, exchange.error, std::move(exchange.message),
                     "a search record is longer than", "the search reply ended inside a record");
    return outcome;
}

// The sink takes the body as it arrives; bytes is the count the reader took, set on failure as
// well.
Outcome<DownloadSummary> CommandClient::downloadFile(std::string_view remotePath,
                                                     const ByteSink& sink) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(remotePath, &problem);
    if (!line)
        return badArgument<DownloadSummary>(problem);
    Exchange exchange;
    run(exchange, static_cast<int32_t>(Command::DownloadFile), static_cast<int64_t>(line->size()), *line,
        sink);
    Outcome<DownloadSummary> outcome;
    outcome.error = exchange.error;
    outcome.message = std::move(exchange.message);
    outcome.header = std::move(exchange.header);
    outcome.value.bytes = exchange.bodyBytes;
    return outcome;
}

// The file is opened before any connection, so a local failure costs no request.
Outcome<DownloadSummary> CommandClient::downloadFile(std::string_view remotePath,
                                                     const std::string& localPath) const {
    OutputFile file;
    if (!file.open(localPath))
        return failure<DownloadSummary>(ClientError::LocalFailure, file.problem());
    auto outcome =
        downloadFile(remotePath, [&](const char* data, size_t size) { return file.write(data, size); });
    bool closed = file.close();
    // A sink write failure keeps LocalFailure but takes the file's message; a close failure
    // overrides only a success.
    if (outcome.error == ClientError::LocalFailure || (outcome.ok() && !closed)) {
        outcome.error = ClientError::LocalFailure;
        outcome.message = file.problem();
    }
    return outcome;
}

Outcome<UploadReply> CommandClient::uploadFile(std::string_view remotePath, uint64_t size,
                                               const ByteSource& source) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(remotePath, &problem);
    if (!line)
        return badArgument<UploadReply>(problem);
    // Keeps the path line plus the data within a signed 64-bit content length; e.g. size INT64_MAX
    // with a 10-byte line is refused.
    if (size > static_cast<uint64_t>(INT64_MAX) - line->size())
        return badArgument<UploadReply>("the upload is larger than a content length can announce");
    Exchange exchange;
    exchange.source = &source;
    exchange.sourceSize = size;
    std::string body;
    bool tooLong = false;
    run(exchange, static_cast<int32_t>(Command::UploadFile), static_cast<int64_t>(line->size() + size), *line,
        [&](const char* data, size_t count) {
            // A word is 4 bytes; anything far beyond that is not an upload reply.
            tooLong = body.size() + count > 64;
            if (!tooLong)
                body.append(data, count);
            return !tooLong;
        });
    if (tooLong) {
        exchange.error = ClientError::MalformedReply;
        exchange.message = "the upload reply is longer than a word";
    }
    Outcome<UploadReply> outcome;
    outcome.header = std::move(exchange.header);
    outcome.value.bytesSent = exchange.sourceSent;
    outcome.value.serverStoppedReading = exchange.serverStoppedReading;
    // The word is decoded whenever 4 bytes arrived, even when the outcome then fails.
    if (body.size() >= 4)
        outcome.value.word = decodeWord(body.data());
    outcome.error = exchange.error;
    outcome.message = std::move(exchange.message);
    // Exactly 4 bytes are needed: fewer gives ShortReply, 5 to 64 give MalformedReply, and more
    // was already stopped as too long.
    if (outcome.ok() && body.size() != 4) {
        outcome.error = body.size() < 4 ? ClientError::ShortReply : ClientError::MalformedReply;
        outcome.message = wordCountText(4, body.size());
    }
    return outcome;
}

// file.size() fixes the content length; a file that yields fewer bytes while sending is cut short
// by sendUploadBody. The file's own problem text, when it has one, replaces the generic local
// message.
Outcome<UploadReply> CommandClient::uploadFile(std::string_view remotePath,
                                               const std::string& localPath) const {
    InputFile file;
    if (!file.open(localPath))
        return failure<UploadReply>(ClientError::LocalFailure, file.problem());
    auto outcome = uploadFile(remotePath, file.size(),
                              [&](char* buffer, size_t capacity) { return file.read(buffer, capacity); });
    if (outcome.error == ClientError::LocalFailure && !file.problem().empty())
        outcome.message = file.problem();
    return outcome;
}

// Like uploadFile but for any command, with a leading body part and a capped reply of any length;
// sent receives the source bytes the sender accepted.
Outcome<std::string> CommandClient::streamedReply(Command command, std::string_view firstBody, uint64_t size,
                                                  const ByteSource& source, size_t maxReplyBytes,
                                                  uint64_t& sent, EarlyReply earlyReply) const {
    if (size > static_cast<uint64_t>(INT64_MAX) - firstBody.size())
        return badArgument<std::string>("the upload is larger than a content length can announce");
    Exchange exchange;
    exchange.source = &source;
    exchange.sourceSize = size;
    // With an early reply expected, sending is not stopped when the server begins to answer.
    if (earlyReply == EarlyReply::Expected)
        exchange.watch = ClientSocket::ReplyWatch::Off;
    Outcome<std::string> outcome;
    bool tooLong = false;
    run(exchange, static_cast<int32_t>(command), static_cast<int64_t>(firstBody.size() + size), firstBody,
        [&](const char* data, size_t count) {
            tooLong = outcome.value.size() + count > maxReplyBytes;
            if (!tooLong)
                outcome.value.append(data, count);
            return !tooLong;
        });
    // Stopping the reply is reported by the reader as a local failure; the reason is the reply's.
    if (tooLong) {
        exchange.error = ClientError::MalformedReply;
        exchange.message = "the reply is longer than " + std::to_string(maxReplyBytes) + " bytes";
    }
    sent = exchange.sourceSent;
    outcome.error = exchange.error;
    outcome.message = std::move(exchange.message);
    outcome.header = std::move(exchange.header);
    return outcome;
}

// Shared by the one-path commands whose reply is a single 4-byte word.
Outcome<ResultReply> CommandClient::resultCommand(Command command, std::string_view path) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(path, &problem);
    if (!line)
        return badArgument<ResultReply>(problem);
    return decodeReply(exactReply(command, *line, 4),
                       [](const char* bytes) { return ResultReply{decodeWord(bytes)}; });
}

Outcome<ResultReply> CommandClient::deleteFile(std::string_view path) const {
    return resultCommand(Command::DeleteFile, path);
}

Outcome<ResultReply> CommandClient::deleteFolder(std::string_view path) const {
    return resultCommand(Command::DeleteFolder, path);
}

Outcome<ResultReply> CommandClient::createFolder(std::string_view path) const {
    return resultCommand(Command::CreateFolder, path);
}

Outcome<DiskSpace> CommandClient::checkDiskSpace(std::string_view path) const {
    std::string problem;
    std::optional<std::string> line = encodePathLine(path, &problem);
    if (!line)
        return badArgument<DiskSpace>(problem);
    // The reply is 8 bytes, decoded little-endian.
    return decodeReply(exactReply(Command::CheckDiskSpace, *line, 8),
                       [](const char* bytes) { return DiskSpace{decodeLittleEndian64(bytes)}; });
}

Outcome<MoveReply> CommandClient::twoPathCommand(Command command, std::string_view source,
                                                 std::string_view destination) const {
    std::string problem;
    std::optional<std::string> sourceLine = encodePathLine(source, &problem);
    std::optional<std::string> destinationLine =
        sourceLine ? encodePathLine(destination, &problem) : std::nullopt;
    // Checking destinationLine alone covers both failures, since it is empty when the source
    // failed to encode.
    if (!destinationLine)
        return badArgument<MoveReply>(problem);
    return decodeReply(exactReply(command, *sourceLine + *destinationLine, 4),
                       [](const char* bytes) { return MoveReply{decodeWord(bytes)}; });
}

Outcome<MoveReply> CommandClient::moveItem(std::string_view source, std::string_view destination) const {
    return twoPathCommand(Command::Move, source, destination);
}

Outcome<MoveReply> CommandClient::copyItem(std::string_view source, std::string_view destination) const {
    return twoPathCommand(Command::Copy, source, destination);
}

} // namespace kelvane::client
