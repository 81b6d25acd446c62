// The protocol client: one connection per command, typed results, transfers streamed in fixed pieces.
#pragma once

#include "client/lib/ClientError.h"
#include "client/lib/FolderListingParser.h"
#include "client/lib/ProtocolNumbers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::client {

struct ClientOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 80;
    // Bounds every wait without progress: connecting, each send, each receive. The server's own
    // waits are 30 s, so a larger value never cuts off an answer it is still going to give.
    int timeoutMilliseconds = 60000;
    // The session a password check opened on a server that requires one; sent as a cookie with
    // every command when not empty.
    std::string sessionToken;
};

// Get Configure.
struct Configuration {
    uint32_t firstWord = 0;       // always 1 from a conforming server
    uint32_t usePasswordWord = 0; // 1 when the client is to ask for the password
    std::string desktopInitPath;
    std::string pocketPcInitPath;

    bool usePassword() const { return usePasswordWord != 0; }
};

// Password check: 0 when equal, otherwise nonzero.
struct PasswordComparison {
    int32_t word = 0;
    // The session that a server requiring the password opened with a match (its cookie's value).
    std::string sessionToken;
    bool matches() const { return word == 0; }
};

struct ListingSummary {
    size_t entryCount = 0;
};

// The end of a name search: how far it went and why it stopped (flags 1 match limit, 2 depth limit,
// 4 entry limit). complete is false when the reply ended without its end record.
struct SearchSummary {
    size_t matchCount = 0;
    uint32_t foldersSearched = 0;
    uint32_t limitFlags = 0;
    bool complete = false;
};

struct DownloadSummary {
    uint64_t bytes = 0; // file bytes received; a missing file and an empty one both give 0
};

struct UploadReply {
    uint32_t word = 0;                 // 0 when every write on the server succeeded, 1 when one failed
    uint64_t bytesSent = 0;            // file bytes sent
    bool serverStoppedReading = false; // the server answered before taking the whole body

    bool stored() const { return word == 0; }
};

// The answer of Upload State or Upload From: its result word and the bytes the server holds.
struct UploadStateReply {
    uint32_t word = 0;      // an UploadResult value from a conforming server
    uint64_t held = 0;      // bytes in the server's partial file (0 once the file is in place)
    uint64_t bytesSent = 0; // file bytes sent (Upload From)

    bool is(UploadResult expected) const { return word == static_cast<uint32_t>(expected); }
};

// File Hash: the file's SHA-256 as 64 lowercase hex digits, or found() false when the server could
// not read the file.
struct FileHashReply {
    uint32_t word = 1;
    std::string hex;

    bool found() const { return word == 0; }
};

struct ResultReply {
    uint32_t word = 0; // a ResultWord value from a conforming server

    bool is(ResultWord expected) const { return word == static_cast<uint32_t>(expected); }
};

struct DiskSpace {
    uint64_t freeBytes = 0;
};

struct MoveReply {
    uint32_t word = 0; // 1 moved, 0 not moved
    bool moved() const { return word == 1; }
};

// Any request, for exchanges that the typed commands do not make (a missing Content-Length,
// a body longer than announced). The reply body is collected whole, up to maxReplyBytes.
struct RawRequest {
    int32_t commandId = 0;
    std::string body;
    std::optional<int64_t> contentLength; // nullopt: no Content-Length header
    size_t maxReplyBytes = 16 * 1024 * 1024;
};

// Receives downloaded bytes in order; returns false to stop (for example a local write failed).
using ByteSink = std::function<bool(const char* data, size_t size)>;
// Fills buffer with up to capacity upload bytes; returns the count, 0 at the end, -1 on failure.
using ByteSource = std::function<int64_t(char* buffer, size_t capacity)>;

// One file of an Upload Files request: where it goes, its size, and where its bytes come from.
struct UploadFilesItem {
    std::string remotePath;
    uint64_t size = 0;
    ByteSource source;
};

// The answer of Upload Files: one word per file the server answered, in the files' order (0 stored,
// 1 not stored). The files after the last word were not answered and are not stored; a server stops
// answering at a record it cannot frame, a failed write, or a body that ends early.
struct UploadFilesReply {
    std::vector<uint32_t> words;
    uint64_t bytesSent = 0; // request body bytes sent (lines and file bytes)

    bool stored(size_t index) const { return index < words.size() && words[index] == 0; }
};

class CommandClient {
  public:
    explicit CommandClient(ClientOptions clientOptions) : options(std::move(clientOptions)) {}

    Outcome<Configuration> getConfiguration() const;
    Outcome<PasswordComparison> checkPassword(std::string_view password) const;

    // Entries are handed to onEntry as they arrive; nothing of the listing is kept.
    Outcome<ListingSummary> listFolder(std::string_view path,
                                       const FolderListingParser::EntryCallback& onEntry) const;
    Outcome<std::vector<FolderEntry>> listFolder(std::string_view path) const;

    // Search Names (3101): entries below path whose names hold text; each match is handed to
    // onMatch as it arrives, its name being the path below the searched folder.
    Outcome<SearchSummary> searchNames(std::string_view path, std::string_view text,
                                       const FolderListingParser::EntryCallback& onMatch) const;

    Outcome<DownloadSummary> downloadFile(std::string_view remotePath, const ByteSink& sink) const;
    // Writes the download into localPath (created or replaced).
    Outcome<DownloadSummary> downloadFile(std::string_view remotePath, const std::string& localPath) const;

    // Sends exactly size bytes taken from source. When the source ends early or fails, the
    // connection's sending side is closed so that the server stores what it got and answers;
    // the outcome is then a LocalFailure.
    Outcome<UploadReply> uploadFile(std::string_view remotePath, uint64_t size,
                                    const ByteSource& source) const;
    Outcome<UploadReply> uploadFile(std::string_view remotePath, const std::string& localPath) const;

    // Get Features (3100): the names of what the server offers beyond 3000-3016; none (and no
    // failure) from a server that answers with its start page.
    Outcome<std::vector<std::string>> getFeatures() const;
    // Upload State (3102) and Upload From (3103): key is the client's name for this file and
    // content (1 to 64 of A-Z a-z 0-9 - _). uploadFrom sends the bytes from offset to totalSize,
    // taken from source; a source that falls short ends the request where it is.
    Outcome<UploadStateReply> uploadState(std::string_view remotePath, uint64_t totalSize,
                                          std::string_view key) const;
    Outcome<UploadStateReply> uploadFrom(std::string_view remotePath, uint64_t totalSize,
                                         std::string_view key, uint64_t offset,
                                         const ByteSource& source) const;
    // Upload Files (3106): the files in one request, each stored whole or not at all. The words
    // that arrived are kept even when the exchange failed afterwards (each was sent once its file
    // was on disk), except for a malformed reply (a word other than 0 or 1, more words than files,
    // a server that does not know the command), whose words are dropped. A source that falls short
    // ends the request where it is: that file and the ones after it get no word.
    Outcome<UploadFilesReply> uploadFiles(const std::vector<UploadFilesItem>& files) const;
    // File Hash (3104).
    Outcome<FileHashReply> fileHash(std::string_view remotePath) const;

    Outcome<ResultReply> deleteFile(std::string_view path) const;
    Outcome<ResultReply> deleteFolder(std::string_view path) const;
    Outcome<ResultReply> createFolder(std::string_view path) const;
    Outcome<DiskSpace> checkDiskSpace(std::string_view path) const;
    Outcome<MoveReply> moveItem(std::string_view source, std::string_view destination) const;
    // Copy (3105): the same reply word as the move (1 copied). A server without the command
    // answers with its start page: the outcome is then MalformedReply with a header whose
    // Command-ID is not 3105.
    Outcome<MoveReply> copyItem(std::string_view source, std::string_view destination) const;

    Outcome<std::string> sendRaw(const RawRequest& request) const;

    const ClientOptions& clientOptions() const { return options; }

  private:
    struct Exchange;
    using BodyConsumer = std::function<bool(const char* data, size_t size)>;

    // Connects, sends the request head and firstBody, then streams the exchange's source (when
    // given), and reads the reply: the header into the exchange, the body into onBody.
    void run(Exchange& exchange, int32_t commandId, std::optional<int64_t> contentLength,
             std::string_view firstBody, const BodyConsumer& onBody) const;
    Outcome<std::string> fixedReply(Command command, std::string_view body, size_t expectedBytes) const;
    // A reply body of exactly replyBytes; a shorter one is a ShortReply, a longer one malformed.
    Outcome<std::string> exactReply(Command command, std::string_view body, size_t replyBytes) const;
    Outcome<ResultReply> resultCommand(Command command, std::string_view path) const;
    // Move and Copy: two path lines, one reply word.
    Outcome<MoveReply> twoPathCommand(Command command, std::string_view source,
                                      std::string_view destination) const;
    // Whether a reply that begins while the body is still being sent means that the server stopped
    // reading (most commands answer only at the end), or is expected (a server that answers as it
    // goes: the body is sent on, and a server that really stopped closes the connection).
    enum class EarlyReply { StopsSending, Expected };
    // Sends firstBody and then size bytes from source, under one Content-Length; the reply body is
    // collected up to maxReplyBytes (a longer one is malformed). sent counts the source's bytes.
    Outcome<std::string> streamedReply(Command command, std::string_view firstBody, uint64_t size,
                                       const ByteSource& source, size_t maxReplyBytes, uint64_t& sent,
                                       EarlyReply earlyReply = EarlyReply::StopsSending) const;

    ClientOptions options;
};

} // namespace kelvane::client
