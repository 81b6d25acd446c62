// Requests and answers of Upload State and Upload From for the command tests.
#include "tests/commands/ResumableUploadRequests.h"

#include <filesystem>

namespace fs = std::filesystem;

Answer answerOf(const CommandReply& reply) {
    Answer answer;
    answer.hasReply = reply.hasHeader && reply.body.size() == 12;
    answer.header = reply.header;
    answer.result = wordAt(reply.body, 0);
    answer.held = (static_cast<int64_t>(wordAt(reply.body, 4)) << 32) | wordAt(reply.body, 8);
    return answer;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string body;
    for (const std::string& text : texts)
        body += text + "\r\n";
    return body;
}

// Upload From's request: the four lines, then bytes; the Content-length announces the lines and
// total - offset bytes unless told otherwise.
ClientScript uploadFrom(const std::string& path, size_t total, const std::string& key, size_t offset,
                        const std::string& bytes, std::optional<int64_t> contentLength) {
    ClientScript script;
    std::string head = lines({path, std::to_string(total), key, std::to_string(offset)});
    script.bytes = head + bytes;
    script.closeAfterSending = true;
    script.contentLength =
        contentLength ? *contentLength : static_cast<int64_t>(head.size() + (total - offset));
    return script;
}

Answer uploadState(CommandRig& rig, const std::string& path, size_t total, const std::string& key) {
    return answerOf(rig.runLines(&CommandHandler::uploadState, {path, std::to_string(total), key}));
}

// The hidden upload files of a folder.
std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kelvane-"))
            names.push_back(entry.path().filename().string());
    return names;
}
