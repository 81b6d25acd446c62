// The read path: GET and HEAD of a file under the root by its URL, with ranges and conditions.
#include "platform/FileSystem.h"
#include "server/commands/CommandHandler.h"
#include "server/commands/FileCounters.h"
#include "server/commands/HttpReplies.h"
#include "server/http/ByteRange.h"
#include "server/http/FileReplyHeaders.h"
#include "server/http/HttpDate.h"
#include "server/http/TextConversion.h"
#include "server/http/UrlPath.h"
#include "server/net/Connection.h"
#include "server/net/WorkerSlots.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// Strong: it changes whenever the file's content may have changed (another file in its place,
// a new size or a new modification time to the nanosecond).
std::string entityTagOf(const platform::FileStatus& status) {
    // Four 64-bit values take at most 16 hex digits each, plus three dashes, two quotes and the
    // NUL, which is 70 bytes. For example, device 2049, inode 26, size 1024 and time 2 s 5 ns give
    // "801-1a-400-77359405".
    char text[128];
    std::snprintf(text, sizeof text, "\"%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64 "\"", status.device,
                  status.inode, static_cast<uint64_t>(status.size),
                  static_cast<uint64_t>(status.modifiedSeconds) * 1000000000u +
                      static_cast<uint64_t>(status.modifiedNanoseconds));
    return text;
}

// If-None-Match: "*" or a list of tags; the weak comparison of HTTP (a W/ prefix is ignored).
bool noneMatchHolds(std::string_view list, const std::string& tag) {
    // Each comma-separated item is trimmed of spaces and tabs before it is compared. For `W/"x",
    // *`, the first item loses its W/ and is compared with the tag, and the second matches
    // anything. An empty list matches nothing.
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        std::string_view item =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item == "*")
            return true;
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        if (item == tag)
            return true;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return false;
}

// The client's copy is current: 304 instead of the bytes. If-None-Match decides when present.
bool clientCopyIsCurrent(const Connection& connection, const std::string& tag, int64_t modifiedSeconds) {
    // When If-None-Match is present, its answer stands even if If-Modified-Since would say
    // otherwise. The date test is in whole seconds: a file modified at 100 s is current for a date
    // of 100 s.
    if (const char* noneMatch = connection.headers.findValue("If-None-Match"))
        return noneMatchHolds(noneMatch, tag);
    if (const char* since = connection.headers.findValue("If-Modified-Since"))
        if (std::optional<int64_t> date = parseHttpDate(since))
            return modifiedSeconds <= *date;
    return false;
}

// If-Range: the range is served only for the same version, named by its strong tag or its exact
// modification date; otherwise the whole file goes out.
bool rangeStillApplies(const Connection& connection, const std::string& tag, int64_t modifiedSeconds) {
    // Without If-Range the range is always served. A quoted value must equal the whole tag, a weak
    // tag never matches, and a date must equal the modification second exactly.
    const char* ifRange = connection.headers.findValue("If-Range");
    if (ifRange == nullptr)
        return true;
    std::string_view value(ifRange);
    if (!value.empty() && value.front() == '"')
        return value == tag;
    if (value.substr(0, 2) == "W/")
        return false;
    std::optional<int64_t> date = parseHttpDate(value);
    return date && *date == modifiedSeconds;
}

// Only EACCES and EPERM give 403; every other failure, a missing file included, gives 404.
int32_t failureStatusOf(const platform::Error& error) {
    return error.number == EACCES || error.number == EPERM ? 403 : 404;
}

} // namespace

void CommandHandler::readFileByUrl(Connection& connection, std::string_view encodedPath) {
    const bool isHead = std::strcmp(connection.method, "HEAD") == 0;
    if (!isHead && std::strcmp(connection.method, "GET") != 0)
        return sendStatusReply(connection, 405, "Only GET and HEAD read a file.", "Allow: GET, HEAD\r\n");
    // A cut request line holds only part of the URL, so the path it names is not the one the
    // client asked for.
    if (connection.requestLineCut)
        return sendStatusReply(connection, 400, "The URL is too long.");
    std::optional<std::string> path = decodeRootPath(encodedPath);
    if (!path)
        return sendStatusReply(connection, 400, "The file path is malformed.");
    connection.tally.notePath(path->c_str());
    // The empty path names the root folder.
    if (path->empty())
        return sendStatusReply(connection, 404, "A folder is not read as a file.");
    std::unique_ptr<char16_t[]> widePath;
    if (toWide(path->c_str(), widePath) != 0 || !widePath)
        return sendStatusReply(connection, 400, "The file path is malformed.");
    platform::Result<platform::FileHandle> opened =
        platform::openFileForReadingIn(rootFolder(), widePath.get());
    // The wide path is released before the transfer starts; only the handle is needed from here
    // on.
    widePath.reset();
    if (!opened) {
        int32_t status = failureStatusOf(opened.error());
        return sendStatusReply(connection, status,
                               status == 403 ? "The file cannot be read." : "There is no such file.");
    }
    platform::FileHandle file = opened.value();
    sendOpenedFile(connection, file, *path, isHead ? ReadMethod::Head : ReadMethod::Get);
    // sendOpenedFile never closes the file, whichever way it ends, so it is closed here.
    platform::closeFile(file);
}

void CommandHandler::sendOpenedFile(Connection& connection, platform::FileHandle file,
                                    const std::string& path, ReadMethod method) {
    platform::Result<platform::FileStatus> statusResult = platform::fileStatusOf(file);
    if (!statusResult)
        return sendStatusReply(connection, 404, "There is no such file.");
    const platform::FileStatus& status = statusResult.value();
    const std::string tag = entityTagOf(status);
    const std::string modified = formatHttpDate(status.modifiedSeconds);
    const std::string validators = "ETag: " + tag + "\r\nLast-Modified: " + modified + "\r\n";
    // A 304 carries the validators and no body.
    if (clientCopyIsCurrent(connection, tag, status.modifiedSeconds)) {
        sendReplyHead(connection, 304, validators);
        return;
    }

    ByteRangeRequest range;
    const char* rangeValue = connection.headers.findValue("Range");
    // A range is looked at only for GET, so HEAD always reports the whole file's length.
    if (method == ReadMethod::Get && rangeValue != nullptr &&
        rangeStillApplies(connection, tag, status.modifiedSeconds))
        range = parseByteRange(rangeValue, status.size);
    if (range.kind == ByteRangeRequest::Kind::Unsatisfiable)
        return sendStatusReply(connection, 416, "The range lies beyond the file.",
                               "Content-Range: bytes */" + std::to_string(status.size) + "\r\n");

    // The name is what follows the last '/': "docs/a.txt" gives "a.txt", and a path without '/' is
    // used whole.
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const MediaType type = mediaTypeFor(name);
    const std::string_view query = urlQueryOf(connection.url);
    // Only types a browser shows without running anything may be shown in the page's origin.
    const Disposition disposition =
        type.safeInline && queryHasParameter(query, "inline") ? Disposition::Inline : Disposition::Attachment;
    int64_t first = 0;
    int64_t length = status.size;
    std::string headers = validators;
    headers += "Accept-Ranges: bytes\r\n";
    headers += std::string("Content-Type: ") + type.name + "\r\n";
    headers += "Content-Disposition: " + contentDispositionValue(disposition, name) + "\r\n";
    int32_t statusCode = 200;
    if (range.kind == ByteRangeRequest::Kind::Part) {
        statusCode = 206;
        first = range.first;
        // The range's bounds are inclusive: bytes 100-199 of a 1000-byte file give a length of 100
        // and "bytes 100-199/1000".
        length = range.last - range.first + 1;
        headers += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                   "/" + std::to_string(status.size) + "\r\n";
    }
    headers += "Content-Length: " + std::to_string(length) + "\r\n";
    // For HEAD, only the header is sent; it still carries the Content-Length a GET would send.
    if (sendReplyHead(connection, statusCode, headers, ReplyBody::Follows) != 1 || method == ReadMethod::Head)
        return;
    // When the seek fails, the header has already gone out and no body follows, and nothing is
    // counted.
    if (first > 0 && !platform::seekFile(file, first))
        return;
    // The file is read from its current position, which is the range's first byte after the seek.
    connection.sendFilePart(file, length);
    // Every read whose bytes started to go out counts, finished or not, as a download does.
    sentFileCount.fetch_add(1, std::memory_order_relaxed);
    postFileCounterNotify(1);
}
