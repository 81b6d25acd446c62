// Parsing of kelvane-server's options.
#include "server/ui/CommandLine.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// Keep this text in step with the options parseCommandLine accepts.
const char* commandLineHelp() {
    return "Usage: kelvane-server [options]\n"
           "Serves files and the screen of this machine to a web browser.\n"
           "\n"
           "  --port N         TCP port to listen on (default 80)\n"
           "  --root DIR       folder the file commands serve (default: the current folder)\n"
           "  --registry FILE  settings store (default: $XDG_CONFIG_HOME/kelvane/registry.reg)\n"
           "  --headless       run without the status window\n"
           "  --require-password  while the password is in use, refuse every command from a client\n"
           "                   that has not checked it (default: only the browser asks for it)\n"
           "  --allow-host NAME  also answer commands sent to this host name (repeatable)\n"
           "  --log-format F   access log lines of a headless run: text (default) or json\n"
           "  --log-workers    a headless run also logs every change of a worker's state\n"
           "  --no-announce    do not announce the server on the local network (mDNS/DNS-SD)\n"
           "  --help           show this text\n"
           "  --version        show the version\n";
}

// Arguments are read left to right: a later --port, --root, --registry or --log-format replaces an
// earlier one, while --allow-host adds up. The first --help or --version returns at once and skips
// later arguments, and the first error stops parsing there.
CommandLineResult parseCommandLine(int argc, const char* const* argv) {
    CommandLineResult result;
    result.options.registryPath = platform::defaultRegistryFile();
    result.options.announce = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Takes the next argument as the value and moves i past it, even when that argument starts
        // with "--": "--root --headless" sets the root folder to "--headless". With no argument
        // left, the result becomes Invalid with "<option> needs a value".
        auto needValue = [&](std::string& target) -> bool {
            if (i + 1 >= argc) {
                result.action = CommandLineAction::Invalid;
                result.error = std::string(argument) + " needs a value";
                return false;
            }
            target = argv[++i];
            return true;
        };
        // "-h" is the only short form.
        if (argument == "--help" || argument == "-h") {
            result.action = CommandLineAction::ShowHelp;
            return result;
        }
        if (argument == "--version") {
            result.action = CommandLineAction::ShowVersion;
            return result;
        }
        if (argument == "--headless") {
            result.options.headless = true;
        } else if (argument == "--require-password") {
            result.options.passwordEnforcement = PasswordEnforcement::Required;
        } else if (argument == "--allow-host") {
            std::string name;
            if (!needValue(name))
                return result;
            if (name.empty()) {
                result.action = CommandLineAction::Invalid;
                result.error = "--allow-host needs a host name";
                return result;
            }
            result.options.allowedHosts.push_back(name);
        } else if (argument == "--port") {
            std::string text;
            if (!needValue(text))
                return result;
            char* end = nullptr;
            long port = std::strtol(text.c_str(), &end, 10);
            // The empty-text test is needed because strtol on "" leaves end on the terminating
            // NUL. Trailing characters such as "80x" are rejected, 0 is accepted, and strtol also
            // allows leading whitespace and a sign, as in "+80".
            if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
                result.action = CommandLineAction::Invalid;
                result.error = "--port needs a number from 0 to 65535";
                return result;
            }
            result.options.port = static_cast<uint16_t>(port);
        } else if (argument == "--log-format") {
            std::string format;
            if (!needValue(format))
                return result;
            if (format != "text" && format != "json") {
                result.action = CommandLineAction::Invalid;
                result.error = "--log-format needs text or json";
                return result;
            }
            result.options.logFormat = format == "json" ? AccessLogFormat::Json : AccessLogFormat::Text;
        } else if (argument == "--no-announce") {
            result.options.announce = false;
        } else if (argument == "--log-workers") {
            result.options.logWorkers = true;
        } else if (argument == "--root") {
            // Unlike --allow-host, an empty value is accepted here.
            if (!needValue(result.options.rootFolder))
                return result;
        } else if (argument == "--registry") {
            if (!needValue(result.options.registryPath))
                return result;
        } else {
            // Any other word, including a bare argument without "--", is an error.
            result.action = CommandLineAction::Invalid;
            result.error = "unknown option " + std::string(argument);
            return result;
        }
    }
    return result;
}
