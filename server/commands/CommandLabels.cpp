// The label that the status window shows for each command.
#include "server/commands/CommandProtocol.h"

#include <string>

namespace {

// Each label is a string literal, so the returned pointer stays valid for the whole program; List
// Folder and 3002 map to an empty text, which leaves only the NUL to copy.
const char16_t* labelText(int32_t command) {
    switch (command) {
    case CMD_GET_CONFIGURE:
        return u"Get Configure.";
    case CMD_LIST_FOLDER:
    case CMD_NOOP_3002:
        return u"";
    case CMD_USER_LOGON:
        return u"User Logon.";
    case CMD_DOWNLOAD_FILE:
        return u"Download File.";
    case CMD_UPLOAD_FILE:
        return u"Upload File.";
    case CMD_DOWNLOAD_FOLDER:
        return u"Download Folder.";
    case CMD_UPLOAD_FOLDER:
        return u"Upload Folder.";
    case CMD_DELETE_FILE:
        return u"Delete File.";
    case CMD_DELETE_FOLDER:
        return u"Delete Folder.";
    case CMD_CREATE_FOLDER:
        return u"Create Folder.";
    case CMD_CHECK_DISK_SPACE:
        return u"Check Disk Space.";
    // Apart from the empty ones, these two session labels are the only ones without a closing full
    // stop.
    case CMD_REMOTE_CONTROL:
        return u"RAC Session";
    case CMD_REMOTE_DISPLAY:
        return u"RAD Session";
    case CMD_GET_FEATURES:
        return u"Get Features.";
    case CMD_UPLOAD_STATE:
        return u"Upload State.";
    case CMD_UPLOAD_FROM:
        return u"Upload From.";
    case CMD_FILE_HASH:
        return u"File Hash.";
    case CMD_COPY:
        return u"Copy.";
    case CMD_UPLOAD_FILES:
        return u"Upload Files.";
    default:
        // 3004, the password check, the move, web requests (0) and unknown numbers.
        return u"Get Page.";
    }
}

} // namespace

void labelForCommand(int32_t command, char16_t* buffer) {
    const char16_t* label = labelText(command);
    // The length plus one also copies the terminating NUL: "Check Disk Space." is 17 units and
    // writes 18, exactly COMMAND_LABEL_SIZE, while an empty label writes the NUL alone.
    std::char_traits<char16_t>::copy(buffer, label, std::char_traits<char16_t>::length(label) + 1);
}
