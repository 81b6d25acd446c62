// The headless access log: one line for every command and web request, with its figures.
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

using namespace kelvane::client;

namespace {

// TIME CLIENT COMMAND "WHAT" PATH PATH SENT RECEIVED RESULT DURATIONms
const std::regex TEXT_LINE(R"re(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (\d+\.\d+\.\d+\.\d+) (web|\d+) )re"
                           R"re("((?:[^"\\]|\\.)*)" (-|"(?:[^"\\]|\\.)*") (-|"(?:[^"\\]|\\.)*") )re"
                           R"re((\d+) (\d+) (\S+) (\d+)ms$)re");

// Reads the server's text access log back into LogLine values using TEXT_LINE, then drives one
// command per case and checks that each leaves exactly one new line with the expected command,
// label, quoted paths, result and minimum byte counts. waitForAccessLines polls the server output,
// so each case starts only after the previous line has appeared, and the running count ties every
// new line to its case. A second test switches the log to JSON and looks for the download's line
// with the same fields.
struct LogLine {
    std::string client, command, what, firstPath, secondPath, result;
    int64_t sent = 0, received = 0;
};

// Output lines that do not match TEXT_LINE are skipped, so other server output never counts. The
// time (group 1) and the duration (group 10) are not kept.
std::vector<LogLine> accessLines(const std::string& output) {
    std::vector<LogLine> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, TEXT_LINE))
            continue;
        // Paths keep their surrounding quotes, or stay "-", and backslashes stay escaped:
        // made\moved.bin is logged as "made\\moved.bin".
        lines.push_back({.client = match[2],
                         .command = match[3],
                         .what = match[4],
                         .firstPath = match[5],
                         .secondPath = match[6],
                         .result = match[9],
                         .sent = std::stoll(match[7]),
                         .received = std::stoll(match[8])});
    }
    return lines;
}

// Waits (up to five seconds) until the output holds count access log lines.
std::vector<LogLine> waitForAccessLines(const ServerProcess& server, size_t count) {
    // At 20 ms a try, 250 tries give about five seconds. Whatever is present after that is
    // returned, and the caller's size check reports any shortfall.
    for (int i = 0; i < 250; ++i) {
        std::vector<LogLine> lines = accessLines(server.output());
        if (lines.size() >= count)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return accessLines(server.output());
}

// Content-Length is always sent, even when it is 0, so the server knows where the empty body ends.
std::string rawCommand(int command, const std::string& body) {
    return "POST / HTTP/1.1\r\nCommand-ID: " + std::to_string(command) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class AccessLogTest : public ServerFixture {};

TEST_F(AccessLogTest, EachCommandLeavesOneLineWithItsFigures) {
    writeFile(root("small.txt"), std::string(5000, 'x'));
    makeFolder(root("folder"));
    startServer();
    const std::string upload(1200, 'u');
    // The program serves its start page when the web client was built (beside it in a build tree,
    // in ../share/kelvane in an installed one).
    const bool startPageBuilt =
        exists(binaryFolder() + "/default.html") || exists(binaryFolder() + "/../share/kelvane/default.html");
    // Without a built start page the web request is logged as no-reply instead of 200.
    const std::string startPageResult = startPageBuilt ? "200" : "no-reply";
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string command, what, firstPath, secondPath, result;
        int64_t minimumSent, minimumReceived;
    };
    // The cases depend on their order. The upload creates up.bin, the second Create Folder finds
    // made already present, the move puts up.bin inside made, and the Delete File of
    // made\moved.bin leaves made empty for Delete Folder. Sent and received are lower bounds,
    // since header sizes vary.
    const Case cases[] = {
        {"configuration", [&] { ASSERT_TRUE(client().getConfiguration().ok()); }, "3000", "Get Configure.",
         "-", "-", "200", 8, 0},
        {"listing", [&] { ASSERT_TRUE(client().listFolder("folder").ok()); }, "3001", "List Folder.",
         R"("folder")", "-", "200", 1, 7},
        {"download",
         [&] {
             ASSERT_TRUE(client().downloadFile("small.txt", [](const char*, size_t) { return true; }).ok());
         },
         "3005", "Download File.", R"("small.txt")", "-", "200", 5000, 10},
        {"missing download",
         [&] { client().downloadFile("none.txt", [](const char*, size_t) { return true; }); }, "3005",
         "Download File.", R"("none.txt")", "-", "200", 0, 9},
        {"upload",
         [&] {
             // The callback copies the next part of upload into the buffer and advances offset.
             // Once all 1200 bytes are given, count is 0.
             size_t offset = 0;
             auto outcome = client().uploadFile("up.bin", upload.size(), [&](char* buffer, size_t capacity) {
                 size_t count = std::min(capacity, upload.size() - offset);
                 std::copy_n(upload.data() + offset, count, buffer);
                 offset += count;
                 return static_cast<int64_t>(count);
             });
             ASSERT_TRUE(outcome.ok());
         },
         "3006", "Upload File.", R"("up.bin")", "-", "OK", 4, 1200},
        {"create folder", [&] { ASSERT_TRUE(client().createFolder("made").ok()); }, "3011", "Create Folder.",
         R"("made")", "-", "OK", 4, 5},
        {"create existing folder", [&] { ASSERT_TRUE(client().createFolder("made").ok()); }, "3011",
         "Create Folder.", R"("made")", "-", "EXISTS_FOLDER", 4, 5},
        {"move", [&] { ASSERT_TRUE(client().moveItem("up.bin", "made\\moved.bin").ok()); }, "3014", "Move.",
         R"("up.bin")", R"("made\\moved.bin")", "OK", 4, 20},
        {"failed move", [&] { ASSERT_TRUE(client().moveItem("gone.bin", "x.bin").ok()); }, "3014", "Move.",
         R"("gone.bin")", R"("x.bin")", "FAILED", 4, 14},
        {"delete file", [&] { ASSERT_TRUE(client().deleteFile("made\\moved.bin").ok()); }, "3009",
         "Delete File.", R"("made\\moved.bin")", "-", "OK", 4, 14},
        {"delete missing file", [&] { ASSERT_TRUE(client().deleteFile("gone.bin").ok()); }, "3009",
         "Delete File.", R"("gone.bin")", "-", "FAILED", 4, 8},
        {"delete folder", [&] { ASSERT_TRUE(client().deleteFolder("made").ok()); }, "3010", "Delete Folder.",
         R"("made")", "-", "OK", 4, 4},
        {"disk space", [&] { ASSERT_TRUE(client().checkDiskSpace("").ok()); }, "3012", "Check Disk Space.",
         R"("")", "-", "200", 8, 0},
        {"password", [&] { ASSERT_TRUE(client().checkPassword("secret").ok()); }, "3013", "Check Password.",
         "-", "-", "MISMATCH", 4, 6},
        {"no reply", [&] { exchange(server->port(), rawCommand(3003, "")); }, "3003", "User Logon.", "-", "-",
         "no-reply", 0, 20},
        {"start page", [&] { exchange(server->port(), "GET / HTTP/1.1\r\n\r\n"); }, "web", "/", "-", "-",
         startPageResult, 0, 18},
        {"features", [&] { exchange(server->port(), rawCommand(3100, "")); }, "3100", "Get Features.", "-",
         "-", "200", 20, 20},
    };
    size_t seen = 0;
    for (const Case& row : cases) {
        // An ASSERT inside a case lambda only returns from the lambda; the failure is still
        // recorded and the log checks still run.
        row.run();
        std::vector<LogLine> lines = waitForAccessLines(*server, seen + 1);
        // Exactly one new line is required, so a case that logs twice or not at all fails here and
        // ends the test.
        ASSERT_EQ(lines.size(), seen + 1) << row.name << ": one new line, got:\n" << server->output();
        const LogLine& line = lines.back();
        ++seen;
        EXPECT_EQ(line.client, "127.0.0.1") << row.name;
        EXPECT_EQ(line.command, row.command) << row.name;
        EXPECT_EQ(line.what, row.what) << row.name;
        EXPECT_EQ(line.firstPath, row.firstPath) << row.name;
        EXPECT_EQ(line.secondPath, row.secondPath) << row.name;
        EXPECT_EQ(line.result, row.result) << row.name;
        EXPECT_GE(line.sent, row.minimumSent) << row.name;
        EXPECT_GE(line.received, row.minimumReceived) << row.name;
    }
    // The password itself never reaches the log; worker rows only with --log-workers.
    EXPECT_EQ(server->output().find("secret"), std::string::npos);
    // Worker rows start with "Thread ", and none may appear without --log-workers.
    EXPECT_EQ(server->output().find("Thread "), std::string::npos);
}

TEST_F(AccessLogTest, JsonLinesCarryTheSameFields) {
    writeFile(root("small.txt"), std::string(5000, 'x'));
    startServer("", {"--log-format", "json"});
    ASSERT_TRUE(client().downloadFile("small.txt", [](const char*, size_t) { return true; }).ok());
    // The paths array holds only the downloaded name, and the sent figure is captured for the
    // check below.
    const std::regex jsonLine(R"re(^\{"time":"[-0-9T:.]+Z","client":"127\.0\.0\.1","command":3005,)re"
                              R"re("label":"Download File\.","paths":\["small\.txt"\],"sent":(\d+),)re"
                              R"re("received":\d+,"result":"200","ms":\d+\}$)re");
    // This uses the same 250 tries of 20 ms as waitForAccessLines, and the test ends on the first
    // matching line.
    for (int i = 0; i < 250; ++i) {
        std::istringstream stream(server->output());
        for (std::string line; std::getline(stream, line);) {
            std::smatch match;
            if (std::regex_match(line, match, jsonLine)) {
                // Sent must exceed 5000 because it covers the 5000-byte body plus the reply
                // header.
                EXPECT_GT(std::stoll(match[1]), 5000);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "no JSON line for the download in:\n" << server->output();
}
