// Requests and answers of Upload State and Upload From for the command tests.
#pragma once

#include "tests/commands/CommandRig.h"
#include "tests/support/PatternBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Answer {
    bool hasReply = false;
    std::string header;
    uint32_t result = 0xDEADBEEF;
    int64_t held = -1;
};

// The three words of an answer (hasReply false when the body is not exactly 12 bytes).
Answer answerOf(const CommandReply& reply);

// The texts, each ended with CR LF.
std::string lines(const std::vector<std::string>& texts);

// Upload From's request: the four lines, then bytes; the Content-length announces the lines and
// total - offset bytes unless told otherwise. The client ends its sending side after the bytes.
ClientScript uploadFrom(const std::string& path, size_t total, const std::string& key, size_t offset,
                        const std::string& bytes, std::optional<int64_t> contentLength = std::nullopt);

Answer uploadState(CommandRig& rig, const std::string& path, size_t total, const std::string& key);

// The hidden upload files (".kelvane-*") of a folder.
std::vector<std::string> hiddenFiles(const std::string& folder);
