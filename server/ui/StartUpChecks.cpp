// The start-up checks of kelvane-server.
#include "server/ui/StartUpChecks.h"

#include "platform/PathCheck.h"
#include "platform/ProgramFiles.h"
#include "platform/Registry.h"
#include "server/remote/RemoteSessions.h"
#include "server/ui/RemoteSessionLibrary.h"

#include <cstdlib>

namespace {

// Every line that checkStartUp produces begins with this prefix.
const char* const PREFIX = "kelvane-server: ";
const char* const COMPRESSION_LIBRARY_NAME = "libquodra.so";
const char* const FRAMEBUFFER_DEVICE = "/dev/fb0";

// "A", "A or B", "A, B or C".
std::string listOfFolders(const std::vector<std::string>& folders) {
    // Folders {"/a", "/b", "/c"} give "/a, /b or /c": i=1 is not last and gets ", ", while i=2 is
    // last and gets " or ". An empty list falls through to the fallback text below.
    std::string text;
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i != 0)
            text += i + 1 == folders.size() ? " or " : ", ";
        text += folders[i];
    }
    return text.empty() ? std::string("the program's folder (which cannot be found)") : text;
}

// A notice when name lies in none of the folders of its kind; empty when it was found.
std::string missingFileNotice(platform::ProgramFiles kind, const std::string& name, const std::string& what,
                              const std::string& consequence) {
    // A file found in any folder of its kind gives an empty notice, which the caller skips.
    if (!platform::findProgramFile(kind, name).empty())
        return {};
    return PREFIX + what + ": " + name + " is not in " + listOfFolders(platform::programFileFolders(kind)) +
           "; " + consequence;
}

bool isSet(const char* name) {
    // A variable that is set to the empty string counts as unset.
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

// The root folder is checked first. Then come the settings file, the four program files, and last
// the display or framebuffer.
StartUpProblems checkStartUp(const ServerOptions& options) {
    StartUpProblems problems;
    std::string rootProblem =
        platform::pathProblem(options.rootFolder, platform::PathExpectation::ReadableFolder);
    // An unusable root folder is the only fatal case. It returns at once, so no notices are
    // gathered alongside it.
    if (!rootProblem.empty()) {
        problems.fatal = PREFIX + std::string("the root folder ") + options.rootFolder + " " + rootProblem;
        return problems;
    }

    // A settings-file problem is only a notice. options.registryPath is used in the text only;
    // registryFileProblem takes no path.
    std::string settingsProblem = platform::registryFileProblem();
    if (!settingsProblem.empty())
        problems.notices.push_back(PREFIX + std::string("the settings file ") + options.registryPath + " " +
                                   settingsProblem);

    using platform::ProgramFiles;
    // Each notice is built before the loop runs, and empty ones are skipped. The loop variable is
    // a copy, so it can be moved into the list.
    for (std::string notice : {
             missingFileNotice(ProgramFiles::WebFiles, "default.html", "no start page",
                               "browsers get no page"),
             missingFileNotice(ProgramFiles::WebFiles, "Qormix.cab", "no client package",
                               "browsers cannot load the client"),
             missingFileNotice(ProgramFiles::Modules, REMOTE_SESSION_LIBRARY_NAME, "no remote screen",
                               "screen sessions end at once"),
             missingFileNotice(ProgramFiles::Modules, COMPRESSION_LIBRARY_NAME, "no compression library",
                               "the screen is sent uncompressed"),
         })
        if (!notice.empty())
            problems.notices.push_back(std::move(notice));

    // The module captures an X display, or the framebuffer when there is none.
    if (isSet("DISPLAY") &&
        !platform::findProgramFile(ProgramFiles::Modules, REMOTE_SESSION_LIBRARY_NAME).empty()) {
        // Checked only when DISPLAY is set and the module exists. A problem containing "cannot be
        // opened" means no screen at all. Any other non-empty problem loses only X input, which
        // falls back to /dev/uinput.
        const std::string displayProblem = remoteDisplayProblem();
        if (displayProblem.find("cannot be opened") != std::string::npos)
            problems.notices.push_back(PREFIX + std::string("no remote screen: ") + displayProblem +
                                       "; screen sessions end at once");
        else if (!displayProblem.empty())
            problems.notices.push_back(
                PREFIX + std::string("no remote input through X: ") + displayProblem +
                "; the mouse and keyboard of remote sessions go to /dev/uinput instead, "
                "when it can be opened");
    }
    // Without DISPLAY, the framebuffer device must be readable as a file, or screen sessions
    // cannot show anything.
    if (!isSet("DISPLAY") &&
        !platform::pathProblem(FRAMEBUFFER_DEVICE, platform::PathExpectation::ReadableFile).empty())
        problems.notices.push_back(PREFIX +
                                   std::string("no remote screen: no X display (DISPLAY is not set) and ") +
                                   FRAMEBUFFER_DEVICE + " cannot be read; screen sessions end at once");
    return problems;
}

std::string portFailureText(uint16_t port) {
    // Uses the requested port. Port 80, for example, gives "...Make sure port 80 was not in use."
    return "Can not start server. Make sure port " + std::to_string(port) + " was not in use.";
}
