// The access log's line formats and command names.
#include "server/ui/AccessLog.h"

#include "server/commands/CommandProtocol.h"

#include <gtest/gtest.h>

namespace {

// 2026-12-12T16:40:08.123Z
std::chrono::system_clock::time_point sampleTime() {
    using namespace std::chrono;
    // Built from sys_days, so the time is in UTC and matches the Z in the expected lines.
    return sys_days{year{2026} / December / 12} + hours{16} + minutes{40} + seconds{8} + milliseconds{123};
}

// Fills every field of an entry with the fixed sample time and client, so each case differs only
// in what it passes.
AccessLogEntry entry(int32_t command, std::string what, std::vector<std::string> paths, int64_t sent,
                     int64_t received, std::string result, uint32_t milliseconds) {
    AccessLogEntry value;
    value.time = sampleTime();
    value.client = "127.0.0.1";
    value.command = command;
    value.what = std::move(what);
    value.paths = std::move(paths);
    value.bytesSent = sent;
    value.bytesReceived = received;
    value.result = std::move(result);
    value.durationMilliseconds = milliseconds;
    return value;
}

} // namespace

// Each case checks both formats of the same entry against literal lines.
TEST(AccessLog, FormatsTextAndJsonLines) {
    struct Case {
        const char* name;
        AccessLogEntry entry;
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {.name = "download",
         .entry = entry(3005, "Download File.", {"docs\\a.txt"}, 5123, 98, "200", 3),
         .text =
             R"(2026-12-12T16:40:08.123Z 127.0.0.1 3005 "Download File." "docs\\a.txt" - 5123 98 200 3ms)",
         .json = R"({"time":"2026-12-12T16:40:08.123Z","client":"127.0.0.1","command":3005,)"
                 R"("label":"Download File.","paths":["docs\\a.txt"],"sent":5123,"received":98,)"
                 R"("result":"200","ms":3})"},
        {.name = "move names two paths",
         .entry = entry(3014, "Move.", {"a", "b c"}, 130, 90, "OK", 0),
         .text = R"(2026-12-12T16:40:08.123Z 127.0.0.1 3014 "Move." "a" "b c" 130 90 OK 0ms)",
         .json = R"({"time":"2026-12-12T16:40:08.123Z","client":"127.0.0.1","command":3014,)"
                 R"("label":"Move.","paths":["a","b c"],"sent":130,"received":90,"result":"OK","ms":0})"},
        {.name = "web request",
         .entry = entry(0, "/index.html", {}, 0, 40, "no-reply", 12),
         .text = R"(2026-12-12T16:40:08.123Z 127.0.0.1 web "/index.html" - - 0 40 no-reply 12ms)",
         .json = R"({"time":"2026-12-12T16:40:08.123Z","client":"127.0.0.1","command":0,)"
                 R"("url":"/index.html","paths":[],"sent":0,"received":40,"result":"no-reply","ms":12})"},
        {.name = "quotes, control bytes and UTF-8",
         .entry = entry(3009, "Delete File.", {"say \"hi\"\t\xc3\xa9"}, 1, 2, "FAILED", 5),
         .text = "2026-12-12T16:40:08.123Z 127.0.0.1 3009 \"Delete File.\" \"say \\\"hi\\\"\\x09\xc3\xa9\" - "
                 "1 2 FAILED 5ms",
         .json = "{\"time\":\"2026-12-12T16:40:08.123Z\",\"client\":\"127.0.0.1\",\"command\":3009,"
                 "\"label\":\"Delete File.\",\"paths\":[\"say \\\"hi\\\"\\u0009\xc3\xa9\"],\"sent\":1,"
                 "\"received\":2,\"result\":\"FAILED\",\"ms\":5}"},
        {.name = "bytes that are not UTF-8 stay valid JSON",
         .entry = entry(3011, "Create Folder.", {"x\xff\xc3(\xed\xa0\x80y"}, 1, 2, "OK", 5),
         .text =
             "2026-12-12T16:40:08.123Z 127.0.0.1 3011 \"Create Folder.\" \"x\xff\xc3(\xed\xa0\x80y\" - 1 2 "
             "OK 5ms",
         .json = "{\"time\":\"2026-12-12T16:40:08.123Z\",\"client\":\"127.0.0.1\",\"command\":3011,"
                 "\"label\":\"Create Folder.\",\"paths\":[\"x\\ufffd\\ufffd(\\ufffd\\ufffd\\ufffdy\"],"
                 "\"sent\":1,\"received\":2,\"result\":\"OK\",\"ms\":5}"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(formatAccessLogLine(row.entry, AccessLogFormat::Text), row.text) << row.name;
        EXPECT_EQ(formatAccessLogLine(row.entry, AccessLogFormat::Json), row.json) << row.name;
    }
}

// accessLogLabel returns null for the folder listing command and for any number it does not know,
// including 0, gaps such as 3017, and -1.
TEST(AccessLog, NamesEveryCommandAndLeavesWebRequestsToTheirUrl) {
    struct Case {
        int32_t command;
        const char* label; // null: served as a web request
    };
    // The two session commands are named without a trailing period, unlike every other label.
    const Case cases[] = {
        {CMD_GET_CONFIGURE, "Get Configure."},
        {CMD_LIST_FOLDER, "List Folder."},
        {CMD_NOOP_3002, "No Operation."},
        {CMD_USER_LOGON, "User Logon."},
        {CMD_FOLDER_LISTING, nullptr},
        {CMD_DOWNLOAD_FILE, "Download File."},
        {CMD_UPLOAD_FILE, "Upload File."},
        {CMD_DOWNLOAD_FOLDER, "Download Folder."},
        {CMD_UPLOAD_FOLDER, "Upload Folder."},
        {CMD_DELETE_FILE, "Delete File."},
        {CMD_DELETE_FOLDER, "Delete Folder."},
        {CMD_CREATE_FOLDER, "Create Folder."},
        {CMD_CHECK_DISK_SPACE, "Check Disk Space."},
        {CMD_CHECK_PASSWORD, "Check Password."},
        {CMD_MOVE, "Move."},
        {CMD_REMOTE_CONTROL, "RAC Session"},
        {CMD_REMOTE_DISPLAY, "RAD Session"},
        {CMD_GET_FEATURES, "Get Features."},
        {CMD_SEARCH_NAMES, "Search Names."},
        {CMD_UPLOAD_STATE, "Upload State."},
        {CMD_UPLOAD_FROM, "Upload From."},
        {CMD_FILE_HASH, "File Hash."},
        {CMD_COPY, "Copy."},
        {CMD_UPLOAD_FILES, "Upload Files."},
        {0, nullptr},
        {3017, nullptr},
        {3099, nullptr},
        {3107, nullptr},
        {-1, nullptr},
    };
    for (const Case& row : cases) {
        const char* label = accessLogLabel(row.command);
        if (row.label == nullptr)
            EXPECT_EQ(label, nullptr) << row.command;
        else
            EXPECT_STREQ(label, row.label) << row.command;
    }
}
