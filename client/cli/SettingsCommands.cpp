// kelvane config and check-password.
#include "client/cli/CliContext.h"
#include "client/cli/Terminal.h"

namespace kelvane::cli {

// The three settings come from one getConfiguration call; a failed call is reported through
// failOutcome and nothing is printed.
int runConfig(const CliContext& context, const CliArguments&) {
    auto outcome = context.client.getConfiguration();
    if (!outcome.ok())
        return context.failOutcome(outcome);
    const client::Configuration& configuration = outcome.value;
    std::fprintf(context.out,
                 "Password required:       %s\nDesktop initial folder:  %s\nDevice initial folder:   %s\n",
                 configuration.usePassword() ? "yes" : "no", configuration.desktopInitPath.c_str(),
                 configuration.pocketPcInitPath.c_str());
    return EXIT_SUCCEEDED;
}

int runCheckPassword(const CliContext& context, const CliArguments& arguments) {
    std::string password;
    // A password given as an argument is used as it is, and nothing is read.
    if (!arguments.empty()) {
        password = arguments[0];
    } else {
        // No input at all is the empty password.
        Echo echo = context.inputIsTerminal ? Echo::Hidden : Echo::Shown;
        password = readLine(context.in, echo, context.err, "Password: ").value_or("");
    }
    auto outcome = context.client.checkPassword(password);
    if (!outcome.ok())
        return context.failOutcome(outcome);
    // A reply that arrives but does not match still ends in a failure status.
    if (!outcome.value.matches())
        return context.fail("the password does not match");
    std::fprintf(context.out, "The password matches.\n");
    return EXIT_SUCCEEDED;
}

} // namespace kelvane::cli
