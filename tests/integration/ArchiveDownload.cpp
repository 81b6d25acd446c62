// Fetching archives into files and checking them with unzip, 7z and Python's zipfile.
#include "tests/integration/ArchiveDownload.h"

#include "tests/support/RawExchange.h"
#include "tests/support/ServerProcess.h"

#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// fetchBodyToFile connects to the loopback port, sends the request, and reads the header block
// with receiveHeaderBlock. It then streams everything else the socket delivers into the file in
// reads of up to 1 MiB, so a large archive never has to fit in memory. archiveProblems runs three
// separate zip checkers and collects what each failing one printed, and extractArchive unpacks
// with Python's zipfile.
std::string fetchBodyToFile(uint16_t port, const std::string& request, const std::string& path) {
    int socket = connectLoopback(port);
    if (socket < 0)
        return "";
    std::string head;
    // If the send fails, head stays empty, but the loop below still runs until the socket closes
    // or stays silent.
    if (sendBytes(socket, request))
        head = receiveHeaderBlock(socket);
    // If the file cannot be opened, the reply is still read to its end and the bytes are dropped.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    for (;;) {
        pollfd waiting{socket, POLLIN, 0};
        // Reading stops after 30000 ms without data, or on a poll error.
        if (::poll(&waiting, 1, 30000) <= 0)
            break;
        ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
        // Zero means the server closed the connection, which marks the end of the body since there
        // is no length to go by.
        if (received <= 0)
            break;
        if (out != nullptr)
            std::fwrite(buffer.data(), 1, static_cast<size_t>(received), out);
    }
    if (out != nullptr)
        std::fclose(out);
    ::close(socket);
    return head;
}

std::string archiveProblems(const std::string& archive) {
    std::string problems;
    const std::vector<std::vector<std::string>> checkers = {
        {"/usr/bin/unzip", "-tqq", archive},
        {"/usr/bin/7z", "t", "-bd", archive},
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
         "    bad = z.testzip()\n"
         "    sys.exit(0 if bad is None else 'bad entry: ' + bad)\n",
         archive},
    };
    for (const auto& checker : checkers) {
        std::string output, errors;
        // Each checker gets a long time limit so large archives can be fully tested; every
        // non-zero status adds its program path and output to problems.
        int status = runProgram(checker, &output, &errors, 600000);
        if (status != 0)
            problems += checker[0] + " exited " + std::to_string(status) + ": " + output + errors + "\n";
    }
    return problems;
}

bool extractArchive(const std::string& archive, const std::string& folder) {
    return runProgram({"/usr/bin/python3", "-c",
                       "import sys, zipfile\n"
                       "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
                       archive, folder}) == 0;
}
