// The table of kelvane commands, help output and the dispatch of one invocation.
#include "client/cli/CommandTable.h"

#include "client/cli/ProgressMeter.h"
#include "client/cli/Terminal.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvane::cli {

// Built once, on the first call, as a function-local static, so the vector and its entries live
// until the program ends. findCliCommand hands out pointers into it, and runKelvane keeps those
// pointers for the whole run. printGeneralHelp lists the commands in this order.
const std::vector<CliCommand>& cliCommands() {
    // Each entry gives, in order: name, usage, summary, details, the least and most argument
    // counts, the function to run and, last, the switches it takes, each ending in a space. An
    // entry that leaves the switches out takes none, so runKelvane rejects any switch given to it.
    // The counts leave switches out, because the parser collects those apart: get takes 1 or 2
    // words, put exactly 2.
    static const std::vector<CliCommand> commands = {
        {"config", "", "show the server's settings",
         "Shows whether the server asks for a password and the initial folders it suggests.", 0, 0,
         runConfig},
        {"check-password", "[PASSWORD]", "compare a password with the server's",
         "Compares PASSWORD with the password stored on the server (letter case counts; only the first\n"
         "29 bytes take part). Without PASSWORD, one line is read from standard input (without echo on a\n"
         "terminal). Exit status 0 when it matches, 1 when it does not.",
         0, 1, runCheckPassword},
        {"ls", "[-l] [PATH]", "list a folder",
         "Lists the names in the folder PATH on the server (the top folder when PATH is left out),\n"
         "folders first and ending in /, then files, by name as the web page orders them. With -l,\n"
         "one line each: kind (d for a folder), size in bytes, last change (local time) and name.\n"
         "Hidden and system entries are not listed. A folder that does not exist is an error.",
         0, 1, runList, "-l "},
        {"find", "TEXT [PATH]", "find names below a folder",
         "Prints every entry below PATH (the top folder when PATH is left out) whose name holds TEXT,\n"
         "without regard to the case of ASCII letters, as the server finds them, in the form of ls\n"
         "with the path below PATH as the name. The server stops at 1000 matches and 32 folders deep\n"
         "and says so. Needs a server that offers search.",
         1, 2, runFind},
        {"get", "[--resume | -r | --zip] REMOTE [LOCAL]", "download a file, or a folder",
         "Downloads the file REMOTE into LOCAL (default: its name, in the current folder; a LOCAL folder\n"
         "receives the file under its name). The size is learnt by listing REMOTE's folder, and a\n"
         "download that yields fewer bytes is reported as a failure; an existing LOCAL is only\n"
         "replaced by a complete download. Shows a progress bar when standard error is a terminal.\n"
         "  --resume  reads the file through the server's read path and keeps what arrived in\n"
         "            LOCAL.kelvane-part; the same command again continues from there, as long as\n"
         "            the file on the server is unchanged (otherwise it starts again).\n"
         "  -r        copies the folder REMOTE with everything in it into LOCAL (default: its name).\n"
         "  --zip     saves the folder REMOTE as one ZIP archive, made by the server as it sends it\n"
         "            (LOCAL default: the folder's name with .zip).\n"
         "--verify: compare the file's SHA-256 with the server's afterwards (needs a server that offers\n"
         "hash; not with -r or --zip).",
         1, 2, runGetCommand, "--verify --resume -r --zip "},
        {"put", "[-r] [--resume] [--verify] LOCAL REMOTE", "upload a file or a folder",
         "Uploads the local file LOCAL as REMOTE (a REMOTE ending in \\ or / receives LOCAL's name).\n"
         "An existing REMOTE is replaced. Shows a progress bar when standard error is a terminal.\n"
         "-r: LOCAL is a folder, uploaded with everything in it as the folder REMOTE (a REMOTE ending\n"
         "in \\ or / receives it under LOCAL's name); folders are created as needed, symbolic links and\n"
         "special files are skipped. Files of up to 256 KiB go many to a request when the server\n"
         "offers upload-files.\n"
         "--resume: the server keeps the bytes of an upload that broke off, and the same command goes\n"
         "on from there; the file takes REMOTE's place only once it is whole (needs a server that\n"
         "offers resume-upload).\n"
         "--verify: compare each file's SHA-256 with the server's afterwards (needs hash).",
         2, 2, runPutCommand, "-r --resume --verify "},
        {"rm", "PATH", "delete a file",
         "Deletes the file PATH on the server. Folders are removed with rmdir.", 1, 1, runRemoveFile},
        {"rmdir", "PATH", "delete a folder with everything in it",
         "Deletes the folder PATH on the server together with all the files and folders inside it.", 1, 1,
         runRemoveFolder},
        {"mkdir", "PATH", "create a folder",
         "Creates the folder PATH on the server. Its parent folder must exist; an existing file or\n"
         "folder of that name is reported as a failure.",
         1, 1, runMakeFolder},
        {"mv", "SOURCE DESTINATION", "move or rename a file or folder",
         "Moves or renames SOURCE to DESTINATION on the server. Fails when DESTINATION exists.", 2, 2,
         runMove},
        {"cp", "SOURCE DESTINATION", "copy a file or folder",
         "Copies SOURCE to DESTINATION on the server, a folder with everything in it. Fails when\n"
         "DESTINATION exists; a copy that fails half-way leaves nothing behind. Needs a server that\n"
         "offers copy.",
         2, 2, runCopy},
        {"df", "[PATH]", "show free disk space",
         "Shows the free space available on the server's volume that holds PATH (default: the top folder).",
         0, 1, runDiskSpace},
    };
    return commands;
}

// Linear search with an exact, case-sensitive match. An empty or unknown name gives nullptr, and
// so does "help", which has no entry.
const CliCommand* findCliCommand(std::string_view name) {
    for (const CliCommand& command : cliCommands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// Writes to whichever stream it is given: runKelvane passes out when help was asked for and err
// when the command line was incomplete.
void printGeneralHelp(std::FILE* stream) {
    std::fprintf(stream,
                 "Usage: kelvane [--host HOST] [--port N] [--timeout SECONDS] [--password TEXT] COMMAND "
                 "[ARGUMENTS]\n\n"
                 "Talks to a Kelvane server (default 127.0.0.1, port 80). A server that requires its\n"
                 "password gets it from --password, the KELVANE_PASSWORD variable or, on a terminal,\n"
                 "a prompt.\n\nCommands:\n");
    // "%-15s" pads each name to 15 columns so the summaries line up; the longest name,
    // check-password, has 14 characters.
    for (const CliCommand& command : cliCommands())
        std::fprintf(stream, "  %-15s %s\n", command.name, command.summary);
    std::fprintf(stream, "\nServer paths use \\ or / between folders; the empty path is the top folder.\n"
                         "\"kelvane COMMAND --help\" tells more about a command. Exit status: 0 success,\n"
                         "1 failed operation, 2 bad usage.\n");
}

// The space after the name is printed only when usage is non-empty, so config's line ends right
// after its name, with no trailing blank.
void printCommandHelp(const CliCommand& command, std::FILE* stream) {
    std::fprintf(stream, "Usage: kelvane [--host HOST] [--port N] [--timeout SECONDS] %s%s%s\n\n%s\n",
                 command.name, command.usage[0] ? " " : "", command.usage, command.details);
}

// Runs these steps in order: parse, answer help requests, look up the command, reject foreign
// switches, check the argument count, then run the command. Only when the server refused the
// command for want of a session does it obtain a password, check it and run the command once more.
// Nothing reaches the server before the run.
int runKelvane(const std::vector<std::string>& words, std::FILE* out, std::FILE* err, std::FILE* in) {
    CliParse parse = parseCommandLine(words);
    // A parse problem ends the run with status 2 before any command is looked up.
    if (!parse.ok) {
        std::fprintf(err, "kelvane: %s\n(\"kelvane --help\" lists the commands and options)\n",
                     parse.problem.c_str());
        return EXIT_BAD_USAGE;
    }
    const CliInvocation& invocation = parse.invocation;
    // Handles no command, or the word help. "help ls" prints ls's help to out with status 0.
    // "help" or "help nosuch" prints the general help to out with status 0. A command line with
    // only options and no --help prints the general help to err with status 2.
    if (invocation.command.empty() || invocation.command == "help") {
        const CliCommand* about =
            invocation.arguments.empty() ? nullptr : findCliCommand(invocation.arguments[0]);
        if (about) {
            printCommandHelp(*about, out);
            return EXIT_SUCCEEDED;
        }
        bool asked = invocation.help || invocation.command == "help";
        printGeneralHelp(asked ? out : err);
        return asked ? EXIT_SUCCEEDED : EXIT_BAD_USAGE;
    }
    const CliCommand* command = findCliCommand(invocation.command);
    if (!command) {
        std::fprintf(err, "kelvane: unknown command \"%s\"\n(\"kelvane --help\" lists the commands)\n",
                     invocation.command.c_str());
        return EXIT_BAD_USAGE;
    }
    // --help after a known command takes precedence over every check below, so "get --help" prints
    // get's help even though get needs an argument.
    if (invocation.help) {
        printCommandHelp(*command, out);
        return EXIT_SUCCEEDED;
    }
    // Every collected switch must appear in the command's list followed by a space. The space
    // stops a switch that is only the start of a listed one from matching: "--re " is not found in
    // "--resume ". "-r" given to ls, whose list is "-l ", is bad usage, and ls's help goes to err.
    for (const std::string& flag : invocation.flags) {
        if (std::string_view(command->flags).find(flag + " ") == std::string_view::npos) {
            std::fprintf(err, "kelvane %s: %s is not a switch of this command\n", command->name,
                         flag.c_str());
            printCommandHelp(*command, err);
            return EXIT_BAD_USAGE;
        }
    }
    // For example, "mv a" has 1 argument against mv's minimum of 2 and reports missing arguments;
    // "rm a b" exceeds rm's maximum of 1 and reports too many.
    size_t count = invocation.arguments.size();
    if (count < command->minArguments || count > command->maxArguments) {
        std::fprintf(err, "kelvane %s: %s\n", command->name,
                     count < command->minArguments ? "missing arguments" : "too many arguments");
        printCommandHelp(*command, err);
        return EXIT_BAD_USAGE;
    }
    client::CommandClient client(invocation.client);
    // The progress terminal is passed only when err is the process's real standard error. Input
    // counts as a terminal only when in is standard input and a terminal. So a run with other
    // streams gets neither a progress bar nor a password prompt.
    CliContext context{client,
                       command->name,
                       out,
                       err,
                       in,
                       err == stderr ? progressTerminal() : nullptr,
                       in == stdin && isTerminal(stdin)};
    // Set before the run, because the command receives the context only as a const reference;
    // check-password is the one command run with quietWhenRefused false.
    context.quietWhenRefused = std::string_view(command->name) != "check-password";
    context.flags = invocation.flags;
    int status = command->run(context, invocation.arguments);
    // A command that was not refused returns its own status, whether it succeeded or failed; only
    // a refusal leads on to the password check.
    if (!context.refused)
        return status;

    // The server requires a password check before this command: check it and run the command
    // again with the session the check opened.
    std::optional<std::string> password = invocation.password;
    // The password comes from --password first, then KELVANE_PASSWORD, then a hidden prompt on
    // err, which is tried only when input is a terminal. A variable that is set but empty still
    // counts as given and is sent as it is.
    if (!password) {
        if (const char* variable = std::getenv("KELVANE_PASSWORD"))
            password = variable;
    }
    if (!password && context.inputIsTerminal)
        password = readLine(in, Echo::Hidden, err, "Password: ");
    if (!password)
        return context.fail("the server requires its password: give it with --password, in KELVANE_PASSWORD "
                            "or on a terminal");
    // If the check cannot reach the server, the failure is reported like any other failed request.
    // A mismatch ends with status 1 and no retry.
    auto check = client.checkPassword(*password);
    if (!check.ok())
        return context.failOutcome(check);
    if (!check.value.matches())
        return context.fail("the password does not match");
    // A server that refused for another reason than a missing session opens none.
    if (check.value.sessionToken.empty())
        return context.fail(context.refusal);
    // The retry uses a new client built from the same options plus the token; the first client is
    // left untouched.
    client::ClientOptions withSession = invocation.client;
    withSession.sessionToken = check.value.sessionToken;
    client::CommandClient sessionClient(withSession);
    // Uses a fresh context, so refused and refusal from the first run do not carry over; the
    // streams and progress terminal are reused and the switches are copied again. Whatever this
    // second run returns is final: a second refusal is not retried.
    CliContext again{sessionClient,    context.commandName,    out, err, in,
                     context.progress, context.inputIsTerminal};
    again.flags = invocation.flags;
    return command->run(again, invocation.arguments);
}

} // namespace kelvane::cli
