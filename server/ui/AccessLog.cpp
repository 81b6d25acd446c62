// Building and formatting access log lines.
#include "server/ui/AccessLog.h"

#include "platform/Network.h"
#include "platform/TickCount.h"
#include "server/commands/CommandProtocol.h"
#include "server/net/Connection.h"

namespace {

// The result word of the commands whose reply ends in one; null for the others.
const char* resultWordName(int32_t command, uint32_t word) {
    // The delete and create commands name each known result code and read any other as "FAILED";
    // the move and upload checks below treat opposite values as success (1 for move, 0 for
    // upload), so a word only has meaning together with its command.
    switch (command) {
    case CMD_DELETE_FILE:
    case CMD_DELETE_FOLDER:
    case CMD_CREATE_FOLDER:
        switch (word) {
        case RESULT_OK:
            return "OK";
        case RESULT_FAILED:
            return "FAILED";
        case RESULT_EXISTS_FOLDER:
            return "EXISTS_FOLDER";
        case RESULT_EXISTS_FILE:
            return "EXISTS_FILE";
        default:
            return "FAILED";
        }
    case CMD_MOVE:
        return word == 1 ? "OK" : "FAILED";
    case CMD_UPLOAD_FILE:
        return word == 0 ? "OK" : "FAILED";
    case CMD_CHECK_PASSWORD:
        return word == 0 ? "MATCH" : "MISMATCH";
    default:
        return nullptr;
    }
}

// "no-reply" wins when no status was sent; otherwise a result word is named only if one was sent
// and the command has names for it; every other case prints the HTTP status number, so a status of
// 200 becomes "200".
std::string resultOf(const RequestTally& tally, int32_t command) {
    if (tally.replyStatus == 0)
        return "no-reply";
    if (tally.wordSent)
        if (const char* name = resultWordName(command, tally.lastWord))
            return name;
    return std::to_string(tally.replyStatus);
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the byte there does not start one.
size_t utf8SequenceLength(const std::string& text, size_t i) {
    // Casting to unsigned char keeps the range tests below correct where char is signed.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // Lead bytes F0–F4 give four bytes, E0–EF three, C2–DF two; continuation bytes and the
    // overlong leads C0 and C1 give 0. F5–FF land in the three-byte branch and are turned away by
    // the lead > 0xF4 test.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return 0;
    // Each trailing byte must have the form 10xxxxxx.
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
    unsigned char second = byte(i + 1);
    // E0 80 80 would be an overlong U+0000, ED A0 80 the surrogate U+D800, and F4 90 80 80 a value
    // past U+10FFFF, so each is rejected.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// Writes digits hex digits, most significant nibble first and zero-padded: value 0x1B with 4
// digits gives "001b".
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char HEX[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

// A quoted text: '"' and '\' escaped with '\', other bytes below 0x20 and 0x7F as \xHH; the bytes
// of a path name pass as they are, so a log line shows the names as the client sent them.
void appendQuotedText(std::string& out, const std::string& text) {
    out += '"';
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += character;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendHex(out, "\\x", byte, 2);
        } else {
            out += character;
        }
    }
    out += '"';
}

// A JSON string; bytes that are not well-formed UTF-8 become U+FFFD, so every line stays valid JSON.
void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    // The index moves by hand because a multibyte sequence uses several bytes.
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            appendHex(out, "\\u", byte, 4);
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    out += '"';
}

// ISO 8601 in UTC with milliseconds: 2026-12-12T16:40:08.123Z.
std::string isoTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Truncating to milliseconds once means the date and the time of day come from the same value.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    // With millisecond precision, subseconds() counts milliseconds, which fills the three-digit
    // fraction.
    const hh_mm_ss clock{milliseconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string textLine(const AccessLogEntry& entry) {
    std::string line = isoTime(entry.time) + ' ' + entry.client + ' ';
    line += entry.command == 0 ? std::string("web") : std::to_string(entry.command);
    line += ' ';
    appendQuotedText(line, entry.what);
    // There are always exactly TALLY_PATH_COUNT path columns, with "-" for each missing path, so
    // the columns line up from line to line; paths beyond that count are left out of the text line
    // but still appear in the JSON line.
    for (size_t i = 0; i < TALLY_PATH_COUNT; ++i) {
        line += ' ';
        if (i < entry.paths.size())
            appendQuotedText(line, entry.paths[i]);
        else
            line += '-';
    }
    // The result is printed unquoted because it is always a single word or a number.
    line += ' ' + std::to_string(entry.bytesSent) + ' ' + std::to_string(entry.bytesReceived) + ' ' +
            entry.result + ' ' + std::to_string(entry.durationMilliseconds) + "ms";
    return line;
}

std::string jsonLine(const AccessLogEntry& entry) {
    // The ISO time contains only digits and punctuation, so unlike the other strings it is added
    // without escaping.
    std::string line = "{\"time\":\"" + isoTime(entry.time) + "\",\"client\":";
    appendJsonString(line, entry.client);
    line += ",\"command\":" + std::to_string(entry.command);
    // The key names what the what field holds for this entry.
    line += entry.command == 0 ? ",\"url\":" : ",\"label\":";
    appendJsonString(line, entry.what);
    line += ",\"paths\":[";
    for (size_t i = 0; i < entry.paths.size(); ++i) {
        if (i != 0)
            line += ',';
        appendJsonString(line, entry.paths[i]);
    }
    line += "],\"sent\":" + std::to_string(entry.bytesSent) +
            ",\"received\":" + std::to_string(entry.bytesReceived) + ",\"result\":";
    appendJsonString(line, entry.result);
    line += ",\"ms\":" + std::to_string(entry.durationMilliseconds) + '}';
    return line;
}

} // namespace

// Any number left out here becomes a web entry in accessLogEntryFor.
const char* accessLogLabel(int32_t command) {
    switch (command) {
    case CMD_GET_CONFIGURE:
        return "Get Configure.";
    case CMD_LIST_FOLDER:
        return "List Folder.";
    case CMD_NOOP_3002:
        return "No Operation.";
    case CMD_USER_LOGON:
        return "User Logon.";
    case CMD_DOWNLOAD_FILE:
        return "Download File.";
    case CMD_UPLOAD_FILE:
        return "Upload File.";
    case CMD_DOWNLOAD_FOLDER:
        return "Download Folder.";
    case CMD_UPLOAD_FOLDER:
        return "Upload Folder.";
    case CMD_DELETE_FILE:
        return "Delete File.";
    case CMD_DELETE_FOLDER:
        return "Delete Folder.";
    case CMD_CREATE_FOLDER:
        return "Create Folder.";
    case CMD_CHECK_DISK_SPACE:
        return "Check Disk Space.";
    case CMD_CHECK_PASSWORD:
        return "Check Password.";
    case CMD_MOVE:
        return "Move.";
    case CMD_REMOTE_CONTROL:
        return "RAC Session";
    case CMD_REMOTE_DISPLAY:
        return "RAD Session";
    case CMD_GET_FEATURES:
        return "Get Features.";
    case CMD_SEARCH_NAMES:
        return "Search Names.";
    case CMD_UPLOAD_STATE:
        return "Upload State.";
    case CMD_UPLOAD_FROM:
        return "Upload From.";
    case CMD_FILE_HASH:
        return "File Hash.";
    case CMD_COPY:
        return "Copy.";
    case CMD_UPLOAD_FILES:
        return "Upload Files.";
    default:
        // 3004, no Command-ID and unknown numbers are served as web requests.
        return nullptr;
    }
}

AccessLogEntry accessLogEntryFor(const Connection& connection) {
    const RequestTally& tally = connection.tally;
    AccessLogEntry entry;
    entry.time = std::chrono::system_clock::now();
    char address[16];
    platform::formatAddress(tally.clientAddress, address);
    entry.client = address;
    const char* label = accessLogLabel(tally.command);
    // A command without a label is logged as command 0 with its URL, and resultOf gets 0, not the
    // real number.
    entry.command = label != nullptr ? tally.command : 0;
    entry.what = label != nullptr ? label : connection.url;
    for (int32_t i = 0; i < tally.pathCount; ++i)
        entry.paths.emplace_back(tally.paths[i]);
    entry.bytesSent = tally.bytesSent;
    entry.bytesReceived = tally.bytesReceived;
    entry.result = resultOf(tally, entry.command);
    // The duration is measured from the tally's start tick up to this call.
    entry.durationMilliseconds = platform::tickCount() - tally.startTick;
    return entry;
}

std::string formatAccessLogLine(const AccessLogEntry& entry, AccessLogFormat format) {
    return format == AccessLogFormat::Json ? jsonLine(entry) : textLine(entry);
}

// The line is formatted outside the lock; only the write and the flush are serialized, so lines
// from concurrent workers never interleave.
void StreamAccessLog::write(const AccessLogEntry& entry) {
    std::string line = formatAccessLogLine(entry, format) + '\n';
    std::lock_guard guard(lock);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
