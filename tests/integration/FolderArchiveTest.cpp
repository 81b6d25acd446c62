// Folders as ZIP archives through the real server: contents compared file by file after
// extraction, checked by unzip, 7z and Python's zipfile; hidden partial files and links left out;
// what cannot be read named in a final entry; the access rules of the commands.
#include "tests/integration/ArchiveDownload.h"
#include "tests/integration/ServerFixture.h"
#include "tests/support/RawExchange.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// A 124-character name: 120 'L' plus ".txt".
const std::string LONG_NAME = std::string(120, 'L') + ".txt";

// Returns the status line: everything before the first CRLF.
std::string statusOf(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

class FolderArchiveTest : public ServerFixture {
  protected:
    // Docs holds an empty folder, a nested note, a UTF-8 name, the long 3000-byte file and a dot
    // file. It also holds two files with ".kelvane-" prefixes and three links: to an outside file,
    // to the outside folder, and to top.txt inside the root.
    void SetUp() override {
        ServerFixture::SetUp();
        makeFolder(root());
        makeFolder(root("Docs"));
        makeFolder(root("Docs/empty"));
        makeFolder(root("Docs/deep"));
        makeFolder(root("Docs/deep/er"));
        writeFile(root("Docs/deep/er/note.txt"), "deep note");
        writeFile(root("Docs/caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6.txt"), "unicode");
        writeFile(root("Docs/" + LONG_NAME), std::string(3000, 'x'));
        writeFile(root("Docs/.hidden"), "dot file");
        writeFile(root("Docs/.kelvane-partial-0123456789abcdef0123456789abcdef"), "partial");
        writeFile(root("Docs/.kelvane-upload-0123456789abcdef"), "upload");
        writeFile(root("top.txt"), "top");
        writeFile(outside("secret.txt"), "secret");
        ASSERT_EQ(::symlink(outside("secret.txt").c_str(), root("Docs/link-out").c_str()), 0);
        ASSERT_EQ(::symlink("../outside", root("Docs/dir-out").c_str()), 0);
        ASSERT_EQ(::symlink("top.txt", root("Docs/link-in").c_str()), 0);
        startServer();
    }

    // A request with the loopback Host header, so the host check lets it through.
    std::string request(const std::string& target, const std::string& method = "GET") const {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
               "\r\n\r\n";
    }

    // The archive at target, extracted: its tree (see treeSnapshot); the head in head.
    std::map<std::string, std::string> fetchAndExtract(const std::string& target, std::string& head) {
        // Every call reuses archive.zip and empties "extracted" first, so one row's files never
        // mix into the next row's tree. archiveProblems must return an empty string.
        const std::string archive = workspace.file("archive.zip");
        const std::string folder = workspace.file("extracted");
        std::filesystem::remove_all(folder);
        makeFolder(folder);
        head = fetchBodyToFile(server->port(), request(target), archive);
        EXPECT_EQ(archiveProblems(archive), "") << target;
        EXPECT_TRUE(extractArchive(archive, folder)) << target;
        return treeSnapshot(folder);
    }
};

TEST_F(FolderArchiveTest, AFolderArrivesWholeInEveryForm) {
    // Expected Docs tree: the dot file is kept, the ".kelvane-" files and all three links, even
    // the one inside the root, are left out.
    const std::map<std::string, std::string> docs = {
        {"empty", "<folder>"},
        {"deep", "<folder>"},
        {"deep/er", "<folder>"},
        {"deep/er/note.txt", "deep note"},
        {"caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6.txt", "unicode"},
        {LONG_NAME, std::string(3000, 'x')},
        {".hidden", "dot file"},
    };
    struct Case {
        std::string target;
        std::map<std::string, std::string> tree;
        std::string fileName;
    };
    // The root archive holds top.txt and Docs with every Docs entry under the "Docs/" prefix.
    std::map<std::string, std::string> whole = {{"top.txt", "top"}, {"Docs", "<folder>"}};
    for (const auto& [name, content] : docs)
        whole["Docs/" + name] = content;
    // The archive name is the last folder segment plus ".zip", or "files.zip" for the root. name=
    // picks entries of the folder and can be combined with deflate. Naming every root entry gives
    // the same tree as the whole root.
    const Case cases[] = {
        {"/.kelvane/zip/Docs", docs, "Docs.zip"},
        {"/.kelvane/zip/Docs?deflate", docs, "Docs.zip"},
        {"/.kelvane/zip/", whole, "files.zip"},
        {"/.kelvane/zip/Docs/deep", {{"er", "<folder>"}, {"er/note.txt", "deep note"}}, "deep.zip"},
        {"/.kelvane/zip/Docs?name=empty&name=caf%C3%A9%20%E6%96%87%E4%BB%B6.txt&deflate",
         {{"empty", "<folder>"}, {"caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6.txt", "unicode"}},
         "Docs.zip"},
        {"/.kelvane/zip/?name=top.txt&name=Docs", whole, "files.zip"},
    };
    for (const Case& row : cases) {
        std::string head;
        std::map<std::string, std::string> tree = fetchAndExtract(row.target, head);
        EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK") << row.target;
        EXPECT_NE(head.find("Content-Type: application/zip\r\n"), std::string::npos) << row.target;
        EXPECT_NE(head.find("filename=\"" + row.fileName + "\""), std::string::npos) << row.target << head;
        // No Content-Length is sent; the archive's size is not known before it is streamed.
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << row.target;
        EXPECT_EQ(tree, row.tree) << row.target;
    }
}

TEST_F(FolderArchiveTest, WhatCannotBeReadIsNamedInTheLastEntry) {
    std::string head;
    // Of the two bad names, only missing.txt is reported in kelvane-errors.txt; the link is left
    // out without a note.
    std::map<std::string, std::string> tree =
        fetchAndExtract("/.kelvane/zip/Docs?name=deep&name=missing.txt&name=link-out", head);
    EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(tree.at("deep/er/note.txt"), "deep note");
    EXPECT_EQ(tree.at("kelvane-errors.txt"), "missing.txt: not found\n");
    EXPECT_EQ(tree.count("link-out"), 0u);
}

// The server is held inside a large file (the client reads nothing yet) while the file changes
// size: the entry keeps the size the file had when opened, and the last entry says what happened.
TEST_F(FolderArchiveTest, AFileThatChangesSizeWhileItIsReadIsNamed) {
    // 64 MiB, much more than the socket buffers hold, so the server is still reading the file when
    // its size changes.
    constexpr off_t SIZE = 64 * 1024 * 1024;
    struct Case {
        const char* label;
        off_t newSize;
        std::string error;
    };
    // Shrinks to 1024 bytes, or grows 4096 bytes past the original size.
    const Case cases[] = {
        {"shrinks", 1024,
         "changing.bin: the file shrank or failed while it was read; the rest is zero bytes\n"},
        {"grows", SIZE + 4096,
         "changing.bin: the file grew while it was read; only its first bytes are here\n"},
    };
    makeFolder(root("Changing"));
    for (const Case& row : cases) {
        const std::string path = root("Changing/changing.bin");
        std::filesystem::remove(path);
        // ftruncate extends the empty file to SIZE, so its content is all zero bytes.
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, SIZE), 0);
        ::close(file);
        int socket = connectLoopback(server->port());
        ASSERT_GE(socket, 0);
        // Sends the request without reading the reply.
        ASSERT_TRUE(sendBytes(socket, request("/.kelvane/zip/Changing")));
        // The socket's buffers hold a few megabytes: the server now waits inside the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Changes the size while the server is partway through the file.
        ASSERT_EQ(::truncate(path.c_str(), row.newSize), 0) << row.label;
        const std::string archive = workspace.file("changing.zip");
        {
            std::ofstream out(archive, std::ios::binary);
            std::string head = receiveHeaderBlock(socket);
            EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK") << row.label;
            std::string rest = readUntilClosed(socket, 30000);
            out << rest;
        }
        ::close(socket);
        const std::string folder = workspace.file("changed");
        std::filesystem::remove_all(folder);
        makeFolder(folder);
        EXPECT_EQ(archiveProblems(archive), "") << row.label;
        ASSERT_TRUE(extractArchive(archive, folder)) << row.label;
        // Either way the entry keeps SIZE, the size at open: a shrink is filled with zero bytes,
        // and a grow is cut.
        EXPECT_EQ(std::filesystem::file_size(folder + "/changing.bin"), static_cast<uintmax_t>(SIZE))
            << row.label;
        EXPECT_EQ(readFile(folder + "/kelvane-errors.txt"), row.error) << row.label;
        std::filesystem::remove(archive);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(FolderArchiveTest, BadRequestsGetAClearStatus) {
    struct Case {
        std::string request;
        std::string status;
    };
    const std::string port = std::to_string(server->port());
    // Files, links and missing names give 404. Dot segments, an empty or encoded-dot name and a
    // broken escape give 400. POST gives 405, and a foreign Host gives 403.
    const Case cases[] = {
        {request("/.kelvane/zip/Nothing"), "HTTP/1.1 404 Not Found"},
        {request("/.kelvane/zip/top.txt"), "HTTP/1.1 404 Not Found"},
        {request("/.kelvane/zip/Docs/link-out"), "HTTP/1.1 404 Not Found"},
        {request("/.kelvane/zip/Docs/dir-out"), "HTTP/1.1 404 Not Found"},
        {request("/.kelvane/zip/../outside"), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/%2E%2E"), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/Docs?name=..%2Fsecret"), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/Docs?name=.."), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/Docs?name="), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/Docs?name=a%2"), "HTTP/1.1 400 Bad Request"},
        {request("/.kelvane/zip/Docs", "POST"), "HTTP/1.1 405 Method Not Allowed"},
        {"GET /.kelvane/zip/Docs HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const Case& row : cases) {
        std::string reply = exchange(server->port(), row.request);
        EXPECT_EQ(statusOf(reply), row.status) << row.request;
        EXPECT_EQ(reply.find("secret"), std::string::npos) << row.request;
    }
    // HEAD answers 200 with the head only, no archive body.
    std::string head = exchange(server->port(), request("/.kelvane/zip/Docs", "HEAD"));
    EXPECT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(replyBody(head), "");
}

} // namespace
