// The recovery file on real files: where it lives, who may read it, what it holds.
#include "core/document/RecoveryFile.h"
#include "common/TempFolder.h"
#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class RecoveryFile : public TempFolderTest {
protected:
    static unsigned ModeOf(const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 01000;
    }
};

TEST_F(RecoveryFile, FolderFollowsTheStateHomeConvention) {
    struct Case {
        const char* xdgStateHome;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/state", "/home/u", "/state/klt"},
        {nullptr, "/home/u", "/home/u/.local/state/klt"},
        {"", "/home/u", "/home/u/.local/state/klt"},
        {"relative/state", "/home/u", "/home/u/.local/state/klt"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRecoveryFile::DefaultFolder(c.xdgStateHome, c.home), c.folder)
            << (c.xdgStateHome ? c.xdgStateHome : "(unset)");
    }
}

TEST_F(RecoveryFile, HoldsWhatASaveWritesForTheUserAlone) {
    CKLTDoc doc;
    doc.AppendText("LINE 1\r\n\x88\x9f\r\nPARTIAL");
    // Missing parents are created too, each for the user alone.
    const std::string folder = PathOf("state/klt");
    const CRecoveryFile recovery(folder);
    ASSERT_FALSE(recovery.Exists());
    std::error_code error;
    ASSERT_TRUE(recovery.Write(doc, error)) << error.message();
    ASSERT_TRUE(recovery.Exists());
    ASSERT_TRUE(doc.SaveToFile(PathOf("saved.txt"), error));
    EXPECT_EQ(ReadFile(recovery.Path()), ReadFile(PathOf("saved.txt")));
    EXPECT_EQ(ModeOf(recovery.Path()), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(PathOf("state")), 0700u);

    // Written again over an older, wider one: still the user's alone, and nothing else left.
    ASSERT_EQ(::chmod(recovery.Path().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    doc.AppendText("\r\nMORE\r\n");
    ASSERT_TRUE(recovery.Write(doc, error)) << error.message();
    EXPECT_EQ(ModeOf(recovery.Path()), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);

    CKLTDoc loaded;
    ASSERT_TRUE(recovery.Load(loaded, error));
    ASSERT_EQ(loaded.GetLineCount(), 4u);
    EXPECT_EQ(loaded.GetLine(3), "MORE");

    recovery.Remove();
    EXPECT_FALSE(recovery.Exists());
    recovery.Remove(); // nothing there: no harm
    EXPECT_EQ(Listing(), "saved.txt\nstate\n");
}

// A link at the file's place or as the klt folder is never followed (it would make the
// history replace the file it names, made private): refused, with the reason the user is
// told. A folder in the file's place is reported too.
TEST_F(RecoveryFile, LinksAndFoldersInItsPlaceAreRefusedAndReported) {
    CKLTDoc doc;
    doc.AppendText("HISTORY\r\n");
    WriteFile(PathOf("victim.txt"), "someone's file");
    ASSERT_EQ(::chmod(PathOf("victim.txt").c_str(), 0644), 0);
    fs::create_directory(PathOf("real"));
    WriteFile(PathOf("real/" + std::string(CRecoveryFile::FILE_NAME)), "earlier\r\n");

    fs::create_directories(PathOf("file-link/klt"));
    fs::create_symlink(PathOf("victim.txt"),
                       PathOf("file-link/klt/" + std::string(CRecoveryFile::FILE_NAME)));
    fs::create_directory(PathOf("folder-link"));
    fs::create_directory_symlink(PathOf("real"), PathOf("folder-link/klt"));
    fs::create_directories(PathOf("a-folder/klt/" + std::string(CRecoveryFile::FILE_NAME)));

    const struct {
        const char* what;
        std::string folder;
        CRecoveryFile::Problem problem;
        unsigned reason;
    } cases[] = {
        {"file is a link", PathOf("file-link/klt"), CRecoveryFile::Problem::Link,
         res::IDS_RECOVERY_LINK},
        {"folder is a link", PathOf("folder-link/klt"), CRecoveryFile::Problem::Link,
         res::IDS_RECOVERY_LINK},
        {"a folder in its place", PathOf("a-folder/klt"), CRecoveryFile::Problem::NotAFile,
         res::IDS_RECOVERY_NOT_A_FILE},
        {"no folder known", "", CRecoveryFile::Problem::NoFolder, res::IDS_RECOVERY_NO_FOLDER},
    };
    for (const auto& c : cases) {
        const CRecoveryFile recovery(c.folder);
        std::error_code error;
        EXPECT_FALSE(recovery.Write(doc, error)) << c.what;
        EXPECT_EQ(CRecoveryFile::ProblemOf(error), c.problem) << c.what << error.message();
        const std::string message = recovery.ProblemMessage(error);
        EXPECT_NE(message.find(res::LoadString(c.reason)), std::string::npos) << c.what;
        EXPECT_NE(message.find(recovery.Path().empty() ? "" : recovery.Path()), std::string::npos)
            << c.what;
        // Nothing is offered or read through a link either.
        EXPECT_FALSE(recovery.Exists()) << c.what;
        CKLTDoc loaded;
        EXPECT_FALSE(recovery.Load(loaded, error)) << c.what;
        recovery.Remove(); // not through the linked folder
    }
    EXPECT_EQ(ReadFile(PathOf("victim.txt")), "someone's file");
    EXPECT_EQ(ModeOf(PathOf("victim.txt")), 0644u);
    EXPECT_EQ(ReadFile(PathOf("real/" + std::string(CRecoveryFile::FILE_NAME))), "earlier\r\n");
}

// A write killed before its end leaves its temporary file; the next start removes it, and
// nothing else.
TEST_F(RecoveryFile, StaleTemporaryFilesAreRemovedAtStart) {
    const std::string folder = PathOf("klt");
    fs::create_directory(folder);
    const std::string name = CRecoveryFile::FILE_NAME;
    for (const std::string& file :
         {"." + name + ".Ab12Cd", "." + name + ".x9y8z7", name, "." + name + ".longer1",
          std::string(".other.txt.Ab12Cd"), std::string("notes.txt")}) {
        WriteFile(folder + "/" + file, "x");
    }
    CRecoveryFile(folder).RemoveStaleTemporaries();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{name, "." + name + ".longer1", ".other.txt.Ab12Cd",
                                           "notes.txt"}));

    // A real write leaves nothing beside the file, so nothing of it is taken for stale.
    CKLTDoc doc;
    doc.AppendText("A\r\n");
    std::error_code error;
    ASSERT_TRUE(CRecoveryFile(folder).Write(doc, error)) << error.message();
    EXPECT_EQ(fs::file_size(folder + "/" + name), 3u);
}

TEST_F(RecoveryFile, UnknownOrUnusableFolderWritesNothing) {
    CKLTDoc doc;
    doc.AppendText("A\r\n");
    std::error_code error;
    EXPECT_FALSE(CRecoveryFile("").Write(doc, error));
    EXPECT_FALSE(CRecoveryFile("").Exists());
    // A file where the folder should be.
    WriteFile(PathOf("klt"), "x");
    EXPECT_FALSE(CRecoveryFile(PathOf("klt")).Write(doc, error));
    EXPECT_EQ(ReadFile(PathOf("klt")), "x");
}

} // namespace
