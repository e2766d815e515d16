// The output rule's symbolic links on real files: whose links are followed.
#include "common/TempFolder.h"
#include "core/io/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using OutputRule = TempFolderTest;

// A link that another user put where this user (root above all) writes is never followed: not
// to a file, which would be replaced, nor to a device, which would be written, nor at the end
// of a chain of the user's own links. The user's own links still are.
TEST_F(OutputRule, LinksOfAnotherUserAreNeverFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    constexpr uid_t OTHER_USER = 65534;
    WriteFile(PathOf("victim.txt"), "secret");
    const auto plant = [&](const std::string& target, const std::string& name) {
        fs::create_symlink(target, PathOf(name));
        ASSERT_EQ(::lchown(PathOf(name).c_str(), OTHER_USER, OTHER_USER), 0);
    };
    plant(PathOf("victim.txt"), "to-file.utf8.txt");
    plant("/dev/null", "to-device.utf8.txt");
    plant(PathOf("new-victim.txt"), "dangling.utf8.txt");
    plant("victim.txt", "relative.utf8.txt");
    fs::create_symlink(PathOf("to-file.utf8.txt"), PathOf("own-to-planted.txt"));
    fs::create_symlink("/dev/null", PathOf("own-to-device.txt"));

    const struct {
        const char* name;
        bool followed;
    } cases[] = {
        {"to-file.utf8.txt", false},  {"to-device.utf8.txt", false}, {"dangling.utf8.txt", false},
        {"relative.utf8.txt", false}, {"own-to-planted.txt", false}, {"own-to-device.txt", true},
    };
    const std::string before = Listing();
    for (const auto& c : cases) {
        bool notAFile = false;
        std::error_code error;
        const auto out =
            kltio::OpenForWriting(PathOf(c.name), kltio::OtherNodes::WriteInPlace, notAFile, error);
        EXPECT_EQ(out != nullptr, c.followed) << c.name;
        if (out) {
            EXPECT_TRUE(out->Write("history", 7, error) && out->Commit(error)) << c.name;
        } else {
            EXPECT_EQ(error, kltio::FileError::LinkOfAnotherUser) << c.name << error.message();
        }
        EXPECT_EQ(ReadFile(PathOf("victim.txt")), "secret") << c.name;
        EXPECT_EQ(Listing(), before) << c.name;
    }
}

} // namespace
