// Copy (3105) through the real server: files and trees copied whole with their permissions and
// times, links left out, and every refusal leaving the root as it was.
#include "tests/integration/ServerFixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvane::client;
namespace fs = std::filesystem;

namespace {

// Builds a tree under Tree: a nested and an empty folder, a 3000-byte file, a non-ASCII name, a
// 0640 file and a link to /etc/passwd. At the root it lays file.txt and link.txt pointing to it,
// then starts the server.
class CopyTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        makeFolder(root("Tree/Inner/Deeper"));
        makeFolder(root("Tree/Empty"));
        writeFile(root("Tree/top.txt"), "top");
        writeFile(root("Tree/Inner/Deeper/deep.bin"), std::string(3000, 'd'));
        writeFile(root("Tree/Inner/é 漢字.txt"), "accents");
        ::chmod(root("Tree/top.txt").c_str(), 0640);
        ::symlink("/etc/passwd", root("Tree/link").c_str());
        writeFile(root("file.txt"), "file");
        ::symlink("file.txt", root("link.txt").c_str());
        startServer();
    }

    // Uses lstat, so a link is described as itself rather than its target. If the call fails, the
    // zero-filled struct is returned.
    struct stat statusOf(const std::string& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status;
    }
};

TEST_F(CopyTest, FilesAndFoldersAreCopiedWholeWithTheirModesAndTimes) {
    struct Case {
        std::string source;
        std::string target;
    };
    // Both separators are accepted. "Tree\\Inner again" lands inside Tree after "Tree copy" was
    // made, so the copy never holds it, while Tree's own snapshot does.
    const Case cases[] = {
        {"file.txt", "copy.txt"},
        {"Tree", "Tree copy"},
        {"Tree\\Inner", "Tree\\Inner again"},
        {"Tree/Empty", "Empty copy"},
    };
    for (const Case& row : cases) {
        auto outcome = client().copyItem(row.source, row.target);
        ASSERT_TRUE(outcome.ok()) << row.source << ": " << outcome.message;
        EXPECT_EQ(outcome.header.commandId(), 3105);
        // moved() is the success flag for a copy as well.
        EXPECT_TRUE(outcome.value.moved()) << row.source;
    }
    EXPECT_EQ(readFile(root("copy.txt")), "file");
    auto original = treeSnapshot(root("Tree"));
    auto copied = treeSnapshot(root("Tree copy"));
    // The link is left out of the copy; everything else is there, byte for byte.
    for (auto entry = original.begin(); entry != original.end();) {
        bool leftOut = entry->second.rfind("<link", 0) == 0 || entry->first.rfind("Inner again", 0) == 0;
        entry = leftOut ? original.erase(entry) : std::next(entry);
    }
    EXPECT_EQ(copied, original);
    EXPECT_FALSE(exists(root("Tree copy/link")));
    EXPECT_TRUE(isFolder(root("Tree copy/Empty")));
    EXPECT_TRUE(isFolder(root("Empty copy")));
    EXPECT_EQ(readFile(root("Tree/Inner again/Deeper/deep.bin")), std::string(3000, 'd'));
    // Masking with 07777 keeps the permission and special bits and drops the file type bits.
    EXPECT_EQ(statusOf(root("Tree copy/top.txt")).st_mode & 07777, 0640u);
    // Only whole seconds are compared, for the file and for a copied folder.
    EXPECT_EQ(statusOf(root("Tree copy/top.txt")).st_mtim.tv_sec,
              statusOf(root("Tree/top.txt")).st_mtim.tv_sec);
    EXPECT_EQ(statusOf(root("Tree copy/Inner")).st_mtim.tv_sec, statusOf(root("Tree/Inner")).st_mtim.tv_sec);
}

TEST_F(CopyTest, RefusalsLeaveTheRootAsItWas) {
    writeFile(root("taken.txt"), "taken");
    const std::map<std::string, std::string> before = treeSnapshot(root());
    struct Case {
        std::string source;
        std::string target;
        const char* why;
    };
    // Each refusal must still reply ok() with moved() false. The cases cover an existing target, a
    // folder target, copying into its own subtree, a missing source, a link source, a missing
    // target folder and an empty path on either side.
    const Case cases[] = {
        {"file.txt", "taken.txt", "the target exists"},
        {"file.txt", "Tree", "the target is a folder"},
        {"Tree", "Tree\\Inner\\Tree", "a folder into itself"},
        {"Tree", "Tree\\Inner\\Deeper\\Tree", "a folder deeper into itself"},
        {"missing", "anything", "no source"},
        {"link.txt", "from link.txt", "the source is a link"},
        {"file.txt", "missing\\copy.txt", "no target folder"},
        {"", "root copy", "the root itself"},
        {"file.txt", "", "the root as the target"},
    };
    for (const Case& row : cases) {
        auto outcome = client().copyItem(row.source, row.target);
        ASSERT_TRUE(outcome.ok()) << row.why << ": " << outcome.message;
        EXPECT_FALSE(outcome.value.moved()) << row.why;
        // The whole root is compared after every case, so a partial write left by any row fails
        // that row.
        EXPECT_EQ(treeSnapshot(root()), before) << row.why;
    }
}

} // namespace
