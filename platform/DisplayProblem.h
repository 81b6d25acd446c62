// Whether the X display can serve the remote screen, told to a person at start-up.
#pragma once

#include <string>

namespace platform {

// What keeps the X display named by DISPLAY from serving remote sessions: empty when DISPLAY is
// not set (the framebuffer is used) or the display opens with the XTEST extension; otherwise
// "the X display NAME cannot be opened" or "the X display NAME lacks the XTEST extension".
std::string displayProblem();

} // namespace platform
