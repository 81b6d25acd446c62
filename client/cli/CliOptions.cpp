// Parsing of the kelvane command line.
#include "client/cli/CliOptions.h"

#include <charconv>

namespace kelvane::cli {

namespace {
// Accepts only text that is wholly a base-10 integer within [low, high]; a leading space or '+',
// trailing text, or overflow fails, e.g. "80x" or "70000" as a port.
bool parseNumber(const std::string& text, long long low, long long high, long long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}
} // namespace

// These switches take no value; listing them here keeps them from being rejected as unknown
// options.
bool isCommandFlag(const std::string& word) {
    return word == "--resume" || word == "--verify" || word == "-r" || word == "--recursive" ||
           word == "--zip" || word == "-l";
}

CliParse parseCommandLine(const std::vector<std::string>& words) {
    CliParse parse;
    CliInvocation& invocation = parse.invocation;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The first positional word becomes the command; every later one becomes an argument.
        auto positional = [&](const std::string& text) {
            if (invocation.command.empty())
                invocation.command = text;
            else
                invocation.arguments.push_back(text);
        };
        // Words that do not start with '-', a lone "-", and everything after "--" are positional.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            invocation.help = true;
            continue;
        }
        if (isCommandFlag(word)) {
            // --recursive is stored as -r, so commands need to check only one spelling.
            invocation.flags.push_back(word == "--recursive" ? "-r" : word);
            continue;
        }
        // "--port=8080" splits at the first '=', while "--port 8080" takes the next word. An empty
        // inline value such as "--host=" still reaches the checks below.
        std::string name = word, value;
        size_t equals = word.find('=');
        bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        if (name != "--host" && name != "--port" && name != "--timeout" && name != "--password") {
            parse.problem = "unknown option " + word;
            return parse;
        }
        if (!inlineValue) {
            if (i + 1 >= words.size()) {
                parse.problem = "option " + name + " needs a value";
                return parse;
            }
            // The pre-increment consumes the value word, so the loop does not read it again.
            value = words[++i];
        }
        long long number = 0;
        if (name == "--password") {
            invocation.password = value;
        } else if (name == "--host") {
            if (value.empty()) {
                parse.problem = "--host needs a host name or address";
                return parse;
            }
            invocation.client.host = value;
        } else if (name == "--port") {
            if (!parseNumber(value, 1, 65535, number)) {
                parse.problem = "--port needs a number from 1 to 65535, not \"" + value + "\"";
                return parse;
            }
            invocation.client.port = static_cast<uint16_t>(number);
        } else {
            // Only --timeout reaches here; the largest value, 86400 s, becomes 86400000 ms, which
            // fits in an int.
            if (!parseNumber(value, 1, 86400, number)) {
                parse.problem = "--timeout needs a number of seconds from 1 to 86400, not \"" + value + "\"";
                return parse;
            }
            invocation.client.timeoutMilliseconds = static_cast<int>(number * 1000);
        }
    }
    // ok is set only after every word has parsed; any early return leaves it false with a partly
    // filled invocation.
    parse.ok = true;
    return parse;
}

} // namespace kelvane::cli
