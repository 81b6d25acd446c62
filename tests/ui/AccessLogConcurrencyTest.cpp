// The access log written by several workers at once: every line stays whole.
#include "server/ui/AccessLog.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

// Each writer's path is 300 copies of its own letter, so bytes from two lines mixed together show
// up as a path of more than one letter.
AccessLogEntry download(int64_t sent, char letter) {
    AccessLogEntry value;
    value.client = "127.0.0.1";
    value.command = 3005;
    value.what = "Download File.";
    value.paths = {std::string(300, letter)};
    value.bytesSent = sent;
    value.result = "200";
    return value;
}

} // namespace

TEST(AccessLogConcurrency, WorkersAtOnceWriteWholeLines) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    constexpr int WRITERS = 4;
    constexpr int LINES_EACH = 200;
    {
        // The log lives in its own scope so that it is destroyed, with all threads joined, before
        // the file is read back.
        StreamAccessLog log(file, AccessLogFormat::Text);
        std::vector<std::thread> writers;
        for (int writer = 0; writer < WRITERS; ++writer)
            writers.emplace_back([&log, writer] {
                for (int i = 0; i < LINES_EACH; ++i)
                    log.write(download(i, static_cast<char>('a' + writer)));
            });
        for (std::thread& writer : writers)
            writer.join();
    }
    std::rewind(file);
    std::string all;
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        all.append(buffer, count);
    std::fclose(file);
    std::istringstream lines(all);
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
        size_t quote = line.find("\"Download File.\" \"");
        ASSERT_NE(quote, std::string::npos) << line;
        // 18 is the length of the matched text "Download File." " (quote, 14 characters, quote,
        // space, quote), so the path starts right after it.
        std::string path = line.substr(quote + 18, 300);
        EXPECT_EQ(path, std::string(300, path[0])) << "a line mixed with another: " << line;
    }
    // 4 writers × 200 lines each makes 800 whole lines.
    EXPECT_EQ(seen, WRITERS * LINES_EACH);
}
