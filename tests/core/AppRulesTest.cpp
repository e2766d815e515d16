// The application core's rules that need no files: which message a file error gets, the
// command table, and the words a later start sends to the running copy.
#include "core/app/DocumentFlows.h"
#include "core/app/HandOver.h"
#include "core/res/Commands.h"
#include "core/res/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each error is checked for reading (false) and for saving (true). Most give the same message both
// ways, but is_a_directory and filename_too_long call the name invalid only when saving, and
// io_error reports an open or a save failure by direction.
TEST(FileErrorMessage, TheSystemsReasonPicksTheMessage) {
    using std::errc;
    struct Case {
        errc error;
        unsigned reading;
        unsigned saving;
    };
    const Case cases[] = {
        {errc::no_such_file_or_directory, res::AFX_IDP_FILE_NOT_FOUND, res::AFX_IDP_FILE_NOT_FOUND},
        {errc::not_a_directory, res::AFX_IDP_FILE_NOT_FOUND, res::AFX_IDP_FILE_NOT_FOUND},
        {errc::permission_denied, res::AFX_IDP_FILE_ACCESS_DENIED, res::AFX_IDP_FILE_ACCESS_DENIED},
        {errc::read_only_file_system, res::AFX_IDP_FILE_ACCESS_DENIED,
         res::AFX_IDP_FILE_ACCESS_DENIED},
        {errc::no_space_on_device, res::AFX_IDP_FILE_DISKFULL, res::AFX_IDP_FILE_DISKFULL},
        {errc::is_a_directory, res::AFX_IDP_FAILED_TO_OPEN_DOC, res::AFX_IDP_INVALID_FILENAME},
        {errc::filename_too_long, res::AFX_IDP_FAILED_TO_OPEN_DOC, res::AFX_IDP_INVALID_FILENAME},
        {errc::io_error, res::AFX_IDP_FAILED_TO_OPEN_DOC, res::AFX_IDP_FAILED_TO_SAVE_DOC},
    };
    for (const Case& c : cases) {
        const std::error_code error = std::make_error_code(c.error);
        // The error's own message goes with a failure, so the failing case can be told apart.
        EXPECT_EQ(kltapp::FileErrorMessage(error, false), c.reading) << error.message();
        EXPECT_EQ(kltapp::FileErrorMessage(error, true), c.saving) << error.message();
    }
}

// The menu holds 14 commands besides its separators. Each must be in the command table with a menu
// text and a status prompt.
TEST(CommandTable, EveryCommandOfTheMenuAndToolbarIsKnownWithItsTexts) {
    std::vector<unsigned> menuIds;
    for (const res::Popup& popup : res::Menu()) {
        EXPECT_STRNE(res::LoadString(popup.textId), "");
        for (unsigned id : popup.items) {
            if (id != res::SEPARATOR) {
                menuIds.push_back(id);
                ASSERT_NE(res::FindCommand(id), nullptr) << id;
                EXPECT_STRNE(res::LoadString(res::FindCommand(id)->menuTextId), "") << id;
                EXPECT_FALSE(res::PromptOf(id).empty()) << id;
            }
        }
    }
    EXPECT_EQ(menuIds.size(), 14u);
    int buttons = 0;
    for (unsigned id : res::ToolBar()) {
        if (id != res::SEPARATOR) {
            ++buttons;
            ASSERT_NE(res::FindCommand(id), nullptr) << id;
            EXPECT_STRNE(res::LoadString(res::FindCommand(id)->buttonTextId), "") << id;
        }
    }
    // Seven toolbar buttons, separators not counted.
    EXPECT_EQ(buttons, 7);
    EXPECT_EQ(res::PromptOf(res::ID_APP_EXIT), "アプリケーションを終了し、操作履歴の保存を指示");
    EXPECT_EQ(res::ToolTipOf(res::ID_APP_EXIT), "終了");
    // A command may have no tooltip; ID_FILE_OPEN's is empty.
    EXPECT_EQ(res::ToolTipOf(res::ID_FILE_OPEN), "");
}

// The names include an empty one, one with a space, one with bytes above 0x7F and an embedded
// newline, and names of one and two bytes. Each must encode to a single line whose only newline
// ends it, and decode back unchanged.
TEST(HandOver, RequestsRoundTripAndAnythingElseIsIgnored) {
    for (const std::string& file :
         {std::string(), std::string("/tmp/a b.txt"),
          std::string("/h/\x83\x65\x83\x58\x83\x67\n.txt"), std::string("x"), std::string("xy")}) {
        const std::string line = kltapp::EncodeHandOver(file);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        EXPECT_EQ(kltapp::DecodeHandOver(line), file);
    }
    // An empty file name becomes the come-forward request, not an open request.
    EXPECT_EQ(kltapp::EncodeHandOver(""), "come-forward\n");
    EXPECT_EQ(kltapp::EncodeHandOver("/a"), "open L2E=\n");
    // Decoding refuses anything but a well-formed request: no final newline, an empty or malformed
    // payload, or an unknown word such as quit.
    for (const char* bad : {"", "come-forward", "open \n", "open L2E\n", "open L2E=", "open *2E=\n",
                            "open L=E=\n", "quit\n"}) {
        EXPECT_EQ(kltapp::DecodeHandOver(bad), std::nullopt) << bad;
    }
}

} // namespace
