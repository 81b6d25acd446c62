// The access log: one line per served request, as text or as a JSON object.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class Connection;

enum class AccessLogFormat { Text, Json };

// One served request as the log reports it.
struct AccessLogEntry {
    std::chrono::system_clock::time_point time;
    std::string client;
    // The Command-ID; 0 for a web request.
    int32_t command = 0;
    // The command's name, or the URL of a web request.
    std::string what;
    std::vector<std::string> paths;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    // The reply's result word ("OK", "FAILED", ...), its HTTP status ("200") or "no-reply".
    std::string result;
    uint32_t durationMilliseconds = 0;
};

// The name a command has in the log: the status window's label where it names the command, and a
// name of its own where that label is empty or "Get Page."; null for requests served as web pages.
const char* accessLogLabel(int32_t command);

// What a finished request came to; built from its connection's tally at the time of the call.
AccessLogEntry accessLogEntryFor(const Connection& connection);

// Text: TIME CLIENT COMMAND "WHAT" PATH PATH SENT RECEIVED RESULT DURATIONms, where COMMAND is the
// number or "web", each PATH is a quoted text or "-", and quoted texts escape '"', '\' and control
// bytes. Json: an object with the keys time, client, command, label or url, paths, sent,
// received, result and ms. Neither ends with a newline.
std::string formatAccessLogLine(const AccessLogEntry& entry, AccessLogFormat format);

// Where the request handler reports each finished request; called on worker threads, possibly
// several at once.
class AccessLogSink {
  public:
    virtual void write(const AccessLogEntry& entry) = 0;

  protected:
    ~AccessLogSink() = default;
};

// Writes each entry as one line to a stream and flushes it, so that a line reaches a pipe or the
// journal when its request ends.
class StreamAccessLog final : public AccessLogSink {
  public:
    StreamAccessLog(std::FILE* out, AccessLogFormat lineFormat) : stream(out), format(lineFormat) {}
    void write(const AccessLogEntry& entry) override;

  private:
    std::FILE* stream;
    AccessLogFormat format;
    std::mutex lock;
};
