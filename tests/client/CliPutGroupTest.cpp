// kelvane put -r against scripted servers: the small files grouped in Upload Files requests when
// the server offers them, each file the group did not store sent again on its own, and an older
// server served exactly as before.
#include "client/cli/CommandTable.h"
#include "tests/client/CliRun.h"
#include "tests/client/FakeServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

using namespace kelvane::cli;
using kelvane::cli::testing::CliRun;
using kelvane::cli::testing::runCli;

namespace {

// A request as the test reads it back: its command and the path lines of its body.
struct Seen {
    // 0 when the request head carried no Command-ID.
    int command = 0;
    // Empty when the body has no complete line, as for the 3100 requests here.
    std::vector<std::string> paths;

    // Defaulted equality lets whole request sequences be compared with EXPECT_EQ, and the
    // operator<< below prints them when they differ.
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Seen& seen) {
    stream << seen.command;
    for (const std::string& path : seen.paths)
        stream << " [" << path << "]";
    return stream;
}

// The path lines of a request body: the first line, or for Upload Files every record's path.
std::vector<std::string> pathsOf(int command, const std::string& body) {
    // Each Upload Files record is a path line, a size line, then that many bytes, and the loop
    // steps over the bytes by the size. For "a.txt\r\n5\r\nalpha…", the path ends at 5, the size
    // line ends at 8, and the next record starts at 8 + 2 + 5 = 15.
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find("\r\n", at);
        // A body without a line ending, an empty one included, gives no paths.
        if (end == std::string::npos)
            break;
        paths.push_back(body.substr(at, end - at));
        // Every other command contributes only its first line.
        if (command != 3106)
            break;
        size_t sizeEnd = body.find("\r\n", end + 2);
        if (sizeEnd == std::string::npos)
            break;
        at = sizeEnd + 2 + std::stoul(body.substr(end + 2, sizeEnd - end - 2));
    }
    return paths;
}

// Serves a fixed number of requests, recording each and answering it by its command.
class ScriptedServer {
  public:
    using Answer = std::function<std::string(int command)>;

    // For each request, the handler reads the head, then exactly Content-Length body bytes, or
    // none when the header is absent. It records the command and paths, then writes whatever
    // answer returns for that command.
    ScriptedServer(int requests, Answer answer)
        : server(
              [this, answer](int socket) {
                  std::string head = readRequestHead(socket);
                  size_t at = head.find("Content-Length: ");
                  std::string body =
                      at == std::string::npos ? "" : readBytes(socket, std::stoul(head.substr(at + 16)));
                  at = head.find("Command-ID: ");
                  int command = at == std::string::npos ? 0 : std::stoi(head.substr(at + 12));
                  {
                      // seen is written and read under this mutex in both places, here and in
                      // requests().
                      std::lock_guard lock(mutex);
                      seen.push_back({command, pathsOf(command, body)});
                  }
                  writeBytes(socket, answer(command));
              },
              requests) {}

    uint16_t port() const { return server.port(); }
    // Returns a copy taken under the lock, so the caller compares a fixed snapshot.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

  private:
    std::mutex mutex;
    std::vector<Seen> seen;
    // Declared last because members are constructed in declaration order: mutex and seen, which
    // the handler uses through this, exist before the server starts.
    FakeServer server;
};

// An ordinary HTML page with no command reply header. Used as the Get Features answer, it must
// make the client treat the server as lacking Upload Files.
const std::string START_PAGE = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                               "<!DOCTYPE html><html><body>Kelvane</body></html>";

// A local tree: tree/a.txt, tree/b.txt, tree/sub/c.txt.
class LocalTree {
  public:
    LocalTree() {
        // mkdtemp replaces the XXXXXX in name, so each LocalTree has its own folder. Three files
        // over two levels give one group of three records and one subfolder.
        char name[] = "/tmp/kelvane-put-group-XXXXXX";
        folder = ::mkdtemp(name);
        std::filesystem::create_directories(folder + "/tree/sub");
        std::ofstream(folder + "/tree/a.txt") << "alpha";
        std::ofstream(folder + "/tree/b.txt") << "bravo";
        std::ofstream(folder + "/tree/sub/c.txt") << "charlie";
    }
    // remove_all deletes the whole temporary folder, the tree inside it included.
    ~LocalTree() { std::filesystem::remove_all(folder); }
    std::string path() const { return folder + "/tree"; }

  private:
    std::string folder;
};

} // namespace

TEST(KelvanePutGroups, FilesTheGroupDidNotStoreGoAgainAlone) {
    // groupReply is written raw as the 3106 answer. status and message are what the command line
    // must report, and requests is the exact sequence the server must see.
    struct Case {
        const char* label;
        std::string groupReply;
        std::string aloneReply; // for the first file that goes alone; the others are stored
        int status;
        std::vector<Seen> requests;
        const char* message;
    };
    // The expected order is features, the two folders, one 3106 request carrying all three files,
    // and then each file that goes alone as a 3006 request.
    const Seen features{3100, {}}, top{3011, {"copy"}}, sub{3011, {"copy\\sub"}},
        group{3106, {"copy\\a.txt", "copy\\b.txt", "copy\\sub\\c.txt"}};
    const Seen a{3006, {"copy\\a.txt"}}, b{3006, {"copy\\b.txt"}}, c{3006, {"copy\\sub\\c.txt"}};
    // Reply words match the files in order. In the second case a.txt gets 0, b.txt gets 1 and
    // c.txt gets no word, so b and c go alone. A word of 9 makes the whole reply count for
    // nothing, so a, b and c all go again.
    const Case cases[] = {
        {"all stored",
         replyHeader(3106) + word(0) + word(0) + word(0),
         word(0),
         0,
         {features, top, sub, group},
         ""},
        {"one not stored and one not answered",
         replyHeader(3106) + word(0) + word(1),
         word(1),
         1,
         {features, top, sub, group, b, c},
         "the server could not store \"copy\\b.txt\""},
        {"the second answered stored when alone",
         replyHeader(3106) + word(0) + word(1),
         word(0),
         0,
         {features, top, sub, group, b, c},
         ""},
        {"a malformed reply: nothing taken as stored",
         replyHeader(3106) + word(0) + word(9),
         word(0),
         0,
         {features, top, sub, group, a, b, c},
         ""},
        {"the connection closed without a reply", "", word(0), 0, {features, top, sub, group, a, b, c}, ""},
    };
    LocalTree tree;
    // Each case gets a fresh server that serves exactly as many requests as the case expects, all
    // against the same local tree.
    for (const Case& test : cases) {
        int aloneCount = 0;
        ScriptedServer server(static_cast<int>(test.requests.size()), [&](int command) -> std::string {
            switch (command) {
            case 3100:
                // Listing upload-files among the features is what leads the client to group the
                // files.
                return replyHeader(3100) + "hash\nupload-files\n";
            case 3011:
                return replyHeader(0) + word(4000);
            case 3106:
                return test.groupReply;
            default:
                // The first file that goes alone gets the case's answer.
                ++aloneCount;
                // In the second case b.txt is the first to go alone and gets word(1), which the
                // client reports as not stored. c.txt then gets word(0).
                return replyHeader(0) + (aloneCount == 1 ? test.aloneReply : word(0));
            }
        });
        CliRun run = runCli({"--port", std::to_string(server.port()), "put", "-r", tree.path(), "copy"});
        EXPECT_EQ(run.status, test.status) << test.label << ": " << run.err;
        EXPECT_EQ(server.requests(), test.requests) << test.label;
        // An empty message is found at position 0 of any string, so for the successful cases this
        // check always passes and the empty-err check below carries the weight.
        EXPECT_NE(run.err.find(test.message), std::string::npos) << test.label << ": " << run.err;
        if (test.status == 0) {
            EXPECT_EQ(run.err, "") << test.label;
        } else {
            EXPECT_NE(run.err.find("1 of the folder's entries could not be uploaded"), std::string::npos)
                << test.label << ": " << run.err;
        }
    }
}

// Both replies, a plain page and a features list without upload-files, must lead to the same
// per-file sequence with no 3106 request.
TEST(KelvanePutGroups, AnOlderServerGetsEveryFileAlone) {
    struct Case {
        const char* label;
        std::string featuresReply;
    };
    const Case cases[] = {
        {"the start page for Get Features", START_PAGE},
        {"features without upload-files", replyHeader(3100) + "hash\nresume-upload\n"},
    };
    LocalTree tree;
    // Without grouping, each folder's files follow it: a.txt and b.txt come before sub, then
    // c.txt.
    const std::vector<Seen> expected{{3100, {}},
                                     {3011, {"copy"}},
                                     {3006, {"copy\\a.txt"}},
                                     {3006, {"copy\\b.txt"}},
                                     {3011, {"copy\\sub"}},
                                     {3006, {"copy\\sub\\c.txt"}}};
    for (const Case& test : cases) {
        ScriptedServer server(static_cast<int>(expected.size()), [&](int command) -> std::string {
            if (command == 3100)
                return test.featuresReply;
            return replyHeader(0) + (command == 3011 ? word(4000) : word(0));
        });
        CliRun run = runCli({"--port", std::to_string(server.port()), "put", "-r", tree.path(), "copy"});
        EXPECT_EQ(run.status, 0) << test.label << ": " << run.err;
        EXPECT_EQ(run.err, "") << test.label;
        EXPECT_EQ(server.requests(), expected) << test.label;
    }
}
