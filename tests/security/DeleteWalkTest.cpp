// Delete folder through the real server never follows a symbolic link, however it is placed.
#include "tests/integration/ServerFixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kelvane::client::ResultWord;

class DeleteWalkTest : public ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        startServer();
    }

    // A folder with a file, inside the root and outside it, that no deletion may touch.
    void plantVictims() {
        makeFolder(root("victim"));
        writeFile(root("victim/precious.txt"), "precious");
        writeFile(outside("precious.txt"), "outside");
    }

    void expectVictimsWhole(const std::string& label) {
        EXPECT_EQ(readFile(root("victim/precious.txt")), "precious") << label;
        EXPECT_EQ(readFile(outside("precious.txt")), "outside") << label;
    }
};

TEST_F(DeleteWalkTest, ANamedFolderThatIsALinkIsNotEntered) {
    struct Case {
        const char* label;
        const char* linkTarget;
        const char* path;
    };
    const Case cases[] = {
        {"a link to a folder in the root", "victim", "link"},
        {"the same with a trailing separator", "victim", "link\\"},
        {"a link that points out of the root", "../outside", "link"},
        {"a link to the root itself", ".", "link"},
    };
    for (const Case& test : cases) {
        plantVictims();
        fs::remove(root("link"));
        fs::create_directory_symlink(test.linkTarget, root("link"));
        auto outcome = client().deleteFolder(test.path);
        ASSERT_TRUE(outcome.ok()) << test.label << ": " << outcome.message;
        EXPECT_TRUE(outcome.value.is(ResultWord::Failed)) << test.label;
        EXPECT_TRUE(fs::is_symlink(root("link"))) << test.label;
        expectVictimsWhole(test.label);
    }
}

TEST_F(DeleteWalkTest, LinksInsideTheTreeAreRemovedAsLinks) {
    plantVictims();
    makeFolder(root("tree/sub"));
    writeFile(root("tree/sub/file.txt"), "f");
    fs::create_directory_symlink("../victim", root("tree/to-victim"));
    fs::create_directory_symlink("../../../outside", root("tree/sub/to-outside"));
    fs::create_symlink("../victim/precious.txt", root("tree/to-file"));
    fs::create_symlink("missing", root("tree/dangling"));
    auto outcome = client().deleteFolder("tree");
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_TRUE(outcome.value.is(ResultWord::Ok));
    EXPECT_FALSE(exists(root("tree")));
    expectVictimsWhole("links inside");
}

TEST_F(DeleteWalkTest, AFolderSwappedForALinkDuringTheWalkIsNotFollowed) {
    // While the walk runs, another process keeps moving tree/sub away, putting a link to the victim
    // folder in its place, and moving it back. The victim's files have the same names as those in
    // tree/sub, so a walk that looks names up again from the top would delete them.
    const int files = 300;
    for (int round = 0; round < 20; ++round) {
        plantVictims();
        makeFolder(root("tree/sub"));
        for (int i = 0; i < files; ++i) {
            writeFile(root("victim/file" + std::to_string(i)), "v");
            writeFile(root("tree/sub/file" + std::to_string(i)), "s");
        }
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            std::error_code ignored;
            while (!done.load()) {
                fs::rename(root("tree/sub"), root("parked"), ignored);
                fs::create_directory_symlink("../victim", root("tree/sub"), ignored);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (fs::is_symlink(root("tree/sub")))
                    fs::remove(root("tree/sub"), ignored);
                fs::rename(root("parked"), root("tree/sub"), ignored);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        auto outcome = client().deleteFolder("tree");
        done.store(true);
        swapper.join();
        ASSERT_TRUE(outcome.ok()) << outcome.message;
        std::string label = "round " + std::to_string(round);
        expectVictimsWhole(label);
        int missing = 0;
        for (int i = 0; i < files; ++i)
            missing += exists(root("victim/file" + std::to_string(i))) ? 0 : 1;
        ASSERT_EQ(missing, 0) << label << ": files deleted through the link";
        std::error_code ignored;
        fs::remove_all(root("tree"), ignored);
        fs::remove_all(root("parked"), ignored);
    }
}

} // namespace
