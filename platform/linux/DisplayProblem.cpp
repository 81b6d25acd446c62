// The X display's start-up check: it opens, and it offers XTEST for synthetic input.
#include "platform/DisplayProblem.h"

#include "platform/linux/ScreenX11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <mutex>

namespace platform {

// Empty text means no problem found, including when DISPLAY is unset or empty; otherwise the
// message names the display. The connection is opened only for this check and closed before
// returning.
std::string displayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "";
    Display* display = openDisplayConnection();
    if (display == nullptr)
        return std::string("the X display ") + name + " cannot be opened";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    bool present;
    {
        // The XTEST query is made under the same lock as other extension queries.
        std::lock_guard lock(extensionQueryLock());
        present = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    closeDisplayConnection(display);
    return present ? "" : std::string("the X display ") + name + " lacks the XTEST extension";
}

} // namespace platform
