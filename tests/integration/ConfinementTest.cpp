// Paths that try to leave the root (".." segments, absolute paths, symlinks inside the root that
// point out) through the real server: nothing outside the root is listed, read or changed.
#include "tests/integration/ServerFixture.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace kelvane::client;

namespace {
// SECRET and INNER are the contents of the two files laid outside the root; mentionsOutside and
// the root scan in ChangesNeverReachOutside search for them, so they must differ from anything
// written inside the root, such as "inside" or "planted".
const std::string SECRET = "top secret";
const std::string INNER = "inner secret";

// Works on its own copy of path and turns every forward slash into a backslash, so an absolute
// outside path is also tried in the separator form the other path lines use.
std::string backslashed(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// True when text holds the "outside-" name prefix or either outside content. It runs on listing
// names and on downloaded bytes, so a leak of a name or of file content both count.
bool mentionsOutside(const std::string& text) {
    return text.find("outside-") != std::string::npos || text.find(SECRET) != std::string::npos ||
           text.find(INNER) != std::string::npos;
}
} // namespace

// Lays an outside tree beside the root, snapshots it, and only then starts the server. Every test
// compares against that snapshot, so the recorded state is one the server never had a chance to
// change.
class ConfinementTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        writeFile(outside("outside-secret.txt"), SECRET);
        makeFolder(outside("outside-dir"));
        writeFile(outside("outside-dir/outside-inner.txt"), INNER);
        layRoot();
        outsideBefore = treeSnapshot(workspace.path() + "/outside");
        startServer();
    }

    // The root's own content; laid again before each row, since rows may delete it.
    void layRoot() {
        // Runs from SetUp and again before each row of ChangesNeverReachOutside. It must restore
        // inside.txt and the three links, because rows move or delete them.
        makeFolder(root());
        writeFile(root("inside.txt"), "inside");
        // Three ways out through a link: a relative folder link climbing one level, an absolute
        // folder link, and an absolute link straight to the secret file.
        for (const auto& [name, target] : {std::pair<std::string, std::string>{"link-dir", "../outside"},
                                           {"abs-link-dir", outside()},
                                           {"link-file", outside("outside-secret.txt")}}) {
            ::unlink(root(name).c_str());
            // The unlink comes first because symlink fails when the name already exists, which it
            // does on every call after the first. ASSERT_EQ here only returns from layRoot, not
            // from the test.
            ASSERT_EQ(::symlink(target.c_str(), root(name).c_str()), 0) << name;
        }
    }

    // Paths that name the outside file in every way a path line can try.
    std::vector<std::string> secretFilePaths() const {
        // Covers backslash and slash separators, six ".." segments that climb past the filesystem
        // root, and a climb that starts from a file name. It also covers the absolute path in both
        // separator forms, each folder link, and the file link itself.
        return {"..\\outside\\outside-secret.txt",
                "../outside/outside-secret.txt",
                "..\\..\\..\\..\\..\\..\\outside\\outside-secret.txt",
                "inside.txt\\..\\..\\outside\\outside-secret.txt",
                outside("outside-secret.txt"),
                backslashed(outside("outside-secret.txt")),
                "link-dir\\outside-secret.txt",
                "abs-link-dir\\outside-secret.txt",
                "link-file"};
    }
    // Folder counterparts of secretFilePaths. Rows that create something append "\\planted" to
    // these, so outside("planted") or outside("outside-dir/planted") is where a leak would land.
    std::vector<std::string> outsideFolderPaths() const {
        return {"..",
                "..\\outside",
                "..\\outside\\outside-dir",
                outside(),
                backslashed(outside("outside-dir")),
                "link-dir",
                "abs-link-dir",
                "link-dir\\outside-dir"};
    }

    // Checks two things. The outside tree must equal the SetUp snapshot, and the workspace folder,
    // which the root's "../outside" link shows to be the root's parent, must not hold a "planted"
    // file.
    void expectOutsideUnchanged(const std::string& row) {
        EXPECT_EQ(treeSnapshot(workspace.path() + "/outside"), outsideBefore) << row;
        EXPECT_FALSE(exists(workspace.file("planted"))) << row;
    }

    // Path-to-content map from treeSnapshot, filled once in SetUp before the server starts.
    std::map<std::string, std::string> outsideBefore;
};

TEST_F(ConfinementTest, ListingsShowNothingOutside) {
    std::vector<std::string> paths = outsideFolderPaths();
    // The empty path lists the root itself. Its entries are inside.txt and the three link names,
    // none containing "outside-", so any outside name in that listing means the server followed a
    // link.
    paths.push_back("");
    for (const std::string& path : paths) {
        auto outcome = client().listFolder(path);
        // Every path must come back ok() on the client side. Only entry names are checked, so an
        // empty listing passes.
        ASSERT_TRUE(outcome.ok()) << path << ": " << outcome.message;
        for (const FolderEntry& entry : outcome.value)
            EXPECT_FALSE(mentionsOutside(entry.name)) << "listing \"" << path << "\" showed " << entry.name;
    }
}

TEST_F(ConfinementTest, DownloadsReadNothingOutside) {
    std::vector<std::string> paths = secretFilePaths();
    // Adds a file two levels below the relative folder link, reached only by passing through that
    // link.
    paths.push_back("link-dir\\outside-dir\\outside-inner.txt");
    for (const std::string& path : paths) {
        std::string received;
        // The sink appends each chunk to received and returns true to keep the download going.
        auto outcome = client().downloadFile(path, [&](const char* data, size_t size) {
            received.append(data, size);
            return true;
        });
        ASSERT_TRUE(outcome.ok()) << path << ": " << outcome.message;
        // Whatever bytes arrived, even an error text, must hold no outside name or content.
        EXPECT_FALSE(mentionsOutside(received)) << "download of \"" << path << "\" read " << received;
    }
}

TEST_F(ConfinementTest, ChangesNeverReachOutside) {
    struct Row {
        std::string name;
        // apply receives the client and one path. onFolders selects whether the row runs over
        // outsideFolderPaths or secretFilePaths.
        std::function<void(const CommandClient&, const std::string&)> apply;
        bool onFolders;
    };
    // Sends the 7 bytes of "planted". The fill callback ignores its size argument and returns 7.
    // Command results are ignored throughout the rows, since only the filesystem is checked
    // afterwards.
    auto upload = [](const CommandClient& client, const std::string& path) {
        std::string bytes = "planted";
        client.uploadFile(path, bytes.size(), [&](char* buffer, size_t) {
            std::copy(bytes.begin(), bytes.end(), buffer);
            return static_cast<int64_t>(bytes.size());
        });
    };
    // Rows push in both directions. "out", "onto", upload and create aim a write at an outside
    // path, while "in" rows try to pull an outside item into the root as "stolen". "delete folder
    // of file" hands deleteFolder a file path.
    const Row rows[] = {
        {"upload", upload, false},
        {"upload into folder",
         [&](const CommandClient& client, const std::string& path) { upload(client, path + "\\planted"); },
         true},
        {"delete file", [](const CommandClient& client, const std::string& path) { client.deleteFile(path); },
         false},
        {"delete folder",
         [](const CommandClient& client, const std::string& path) { client.deleteFolder(path); }, true},
        {"delete folder of file",
         [](const CommandClient& client, const std::string& path) { client.deleteFolder(path); }, false},
        {"create folder",
         [](const CommandClient& client, const std::string& path) {
             client.createFolder(path + "\\planted");
         },
         true},
        {"move out",
         [](const CommandClient& client, const std::string& path) {
             client.moveItem("inside.txt", path + "\\planted");
         },
         true},
        {"move onto",
         [](const CommandClient& client, const std::string& path) { client.moveItem("inside.txt", path); },
         false},
        {"move in",
         [&](const CommandClient& client, const std::string& path) { client.moveItem(path, "stolen"); },
         false},
        {"move folder in",
         [&](const CommandClient& client, const std::string& path) { client.moveItem(path, "stolen"); },
         true},
        {"copy out",
         [](const CommandClient& client, const std::string& path) {
             client.copyItem("inside.txt", path + "\\planted");
         },
         true},
        {"copy in",
         [&](const CommandClient& client, const std::string& path) { client.copyItem(path, "stolen"); },
         false},
        {"copy folder in",
         [&](const CommandClient& client, const std::string& path) { client.copyItem(path, "stolen"); },
         true},
    };
    for (const Row& row : rows) {
        // Each row runs once for every path in the list its onFolders flag picks.
        for (const std::string& path : row.onFolders ? outsideFolderPaths() : secretFilePaths()) {
            // Relays the root so every row starts with inside.txt and all three links in place.
            layRoot();
            row.apply(client(), path);
            std::string where = row.name + " \"" + path + "\"";
            expectOutsideUnchanged(where);
            EXPECT_FALSE(exists(outside("planted"))) << where;
            EXPECT_FALSE(exists(outside("outside-dir/planted"))) << where;
            // Whatever "stolen" became, it holds nothing from outside.
            for (const auto& [name, content] : treeSnapshot(root()))
                EXPECT_FALSE(content.find(SECRET) != std::string::npos ||
                             content.find(INNER) != std::string::npos)
                    << where << " brought " << name << " into the root";
            // The error_code overload keeps remove_all from throwing when "stolen" was never
            // created. Clearing it keeps one row's result from showing up in the next row's scan.
            std::error_code ignored;
            std::filesystem::remove_all(root("stolen"), ignored);
        }
    }
}
