// The application core without a GUI: the document flows, the recovery keeper, the commands'
// enabling and the start-up, driven through a recording shell on real files and FIFOs.
#include "RecordingShell.h"
#include "common/TempFolder.h"
#include "core/app/HandOver.h"
#include "core/app/Session.h"
#include "core/res/Commands.h"
#include "core/res/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kltapp::Answer;
using kltapp::MsgButtons;
using kltapp::MsgIcon;

class AppSession : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        kltapp::SessionSettings settings;
        settings.recovery = {PathOf("state"), 10000};
        settings.listPorts = [this] { return m_ports; };
        m_session = std::make_unique<kltapp::CSession>(m_shell, std::move(settings));
        ASSERT_TRUE(m_session->Start());
    }
    void TearDown() override {
        EXPECT_TRUE(m_shell.answers.empty()) << "a message expected but not shown";
        EXPECT_TRUE(m_shell.fileNames.empty()) << "a file dialog expected but not shown";
        m_session.reset();
        TempFolderTest::TearDown();
    }

    void Ready() {
        m_session->OnTimer(CReceptionController::TIMER_STARTUP);
        ASSERT_EQ(Controller().GetState(), CReceptionController::STATE_READY);
        m_shell.RunTasks();
    }
    // Text as a reception leaves it: modified, untitled.
    void Receive(const char* text) { Doc().AppendText(text); }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < Doc().GetLineCount(); ++i) {
            lines.emplace_back(Doc().GetLine(i));
        }
        return lines;
    }
    // The one message shown since the last call.
    void ExpectMessage(unsigned id, const std::string& fileName = {},
                       MsgIcon icon = MsgIcon::Exclamation) {
        ASSERT_EQ(m_shell.messages.size(), 1u) << "expected message " << id;
        EXPECT_EQ(m_shell.messages[0].stringId, id);
        EXPECT_EQ(m_shell.messages[0].fileName, fileName);
        EXPECT_EQ(m_shell.messages[0].icon, icon);
        m_shell.messages.clear();
    }

    CKLTDoc& Doc() { return m_session->Document(); }
    kltapp::CDocumentFlows& Flows() { return m_session->Flows(); }
    CReceptionController& Controller() { return m_session->Controller(); }

    CRecordingShell m_shell;
    std::vector<EnumeratedPort> m_ports; // what the platform lists
    std::unique_ptr<kltapp::CSession> m_session;
};

TEST_F(AppSession, SaveAsProposesTheTitleAndTakesTheNewName) {
    const std::pair<const char*, const char*> titles[] = {
        {"COM3: 受信", "COM3.txt"}, {"a/b", "a.txt"}, {"x\\y", "x.txt"}, {"無題", "無題.txt"}};
    for (const auto& [title, proposed] : titles) {
        Doc().SetTitle(title);
        m_shell.fileNames.push_back(std::nullopt);
        EXPECT_FALSE(Flows().DoSave(nullptr));
        EXPECT_EQ(m_shell.fileDialogs.back().proposed, proposed) << title;
    }
    Doc().SetTitle("無題");
    Receive("A\r\n\r\n\x82\x61\x82\x62\r\nEND");
    m_shell.fileNames.push_back(PathOf("history.txt"));
    Ready();
    m_session->OnCommand(res::ID_FILE_SAVE_AS);
    EXPECT_EQ(ReadFile(PathOf("history.txt")), "A\r\n\r\n\x82\x61\x82\x62\r\n");
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_EQ(m_shell.title, "history.txt - KLT");

    // The next save as proposes the path it was saved to.
    m_shell.fileNames.push_back(std::nullopt);
    m_session->OnCommand(res::ID_FILE_SAVE_AS);
    EXPECT_EQ(m_shell.fileDialogs.back().kind, kltapp::FileDialogKind::SaveAs);
    EXPECT_EQ(m_shell.fileDialogs.back().proposed, PathOf("history.txt"));
    EXPECT_TRUE(m_shell.messages.empty());
}

TEST_F(AppSession, FailedSavesSayWhyAndLeaveTheOldFileAlone) {
    Receive("new\r\n");
    WriteFile(PathOf("kept.txt"), "old\r\n");
    std::filesystem::create_directory(PathOf("folder"));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    const std::pair<std::string, unsigned> cases[] = {
        {PathOf("no-such-folder/h.txt"), res::AFX_IDP_FILE_NOT_FOUND},
        {PathOf("folder"), res::AFX_IDP_INVALID_FILENAME},
        {PathOf("fifo"), res::IDS_NOT_A_FILE},
    };
    for (const auto& [target, message] : cases) {
        m_shell.fileNames.push_back(target);
        m_shell.answers.push_back(Answer::Ok);
        Flows().OnFileSaveAs();
        ExpectMessage(message, target);
        EXPECT_TRUE(Doc().IsModified());
        EXPECT_EQ(Doc().GetTitle(), "無題");
    }
    EXPECT_EQ(ReadFile(PathOf("kept.txt")), "old\r\n");
}

TEST_F(AppSession, TheSaveQuestionComesFirstAndItsAnswersDecide) {
    WriteFile(PathOf("h.txt"), "from file\r\n");
    Receive("received\r\n");

    // Cancel: the received history stays as it is.
    m_shell.answers.push_back(Answer::Cancel);
    EXPECT_FALSE(Flows().OpenFile(PathOf("h.txt")));
    ASSERT_EQ(m_shell.messages.size(), 1u);
    EXPECT_EQ(m_shell.messages[0].buttons, MsgButtons::YesNoCancel);
    ExpectMessage(res::AFX_IDP_ASK_TO_SAVE, "無題", MsgIcon::Question);
    EXPECT_EQ(Lines(), std::vector<std::string>{"received"});
    EXPECT_TRUE(Doc().IsModified());

    // Yes for an untitled history asks for a name; cancelling that cancels the open.
    m_shell.answers.push_back(Answer::Yes);
    m_shell.fileNames.push_back(std::nullopt);
    EXPECT_FALSE(Flows().OpenFile(PathOf("h.txt")));
    EXPECT_EQ(Lines(), std::vector<std::string>{"received"});
    m_shell.messages.clear();

    // Yes and a name: saved there, then the file is opened.
    m_shell.answers.push_back(Answer::Yes);
    m_shell.fileNames.push_back(PathOf("saved.txt"));
    EXPECT_TRUE(Flows().OpenFile(PathOf("h.txt")));
    EXPECT_EQ(ReadFile(PathOf("saved.txt")), "received\r\n");
    EXPECT_EQ(Lines(), std::vector<std::string>{"from file"});
    EXPECT_EQ(m_shell.title, "h.txt - KLT");
    m_shell.messages.clear();

    // With a path name, Yes writes over that file without a dialog; the question names it.
    Receive("more\r\n");
    m_shell.answers.push_back(Answer::Yes);
    EXPECT_TRUE(Flows().OpenFile(PathOf("saved.txt")));
    EXPECT_EQ(m_shell.fileDialogs.size(), 2u) << "no dialog for the save";
    ExpectMessage(res::AFX_IDP_ASK_TO_SAVE, "h.txt", MsgIcon::Question);
    EXPECT_EQ(ReadFile(PathOf("h.txt")), "from file\r\nmore\r\n");
}

TEST_F(AppSession, OpeningTheOpenFileReadsItAgainFromDisk) {
    WriteFile(PathOf("h.txt"), "first\r\n");
    ASSERT_TRUE(Flows().OpenFile(PathOf("h.txt")));
    EXPECT_EQ(Doc().GetPathName(), PathOf("h.txt"));

    WriteFile(PathOf("h.txt"), "second\r\n");
    Receive("unsaved\r\n");
    m_shell.answers.push_back(Answer::No);
    ASSERT_TRUE(Flows().OpenFile(PathOf(".") + "/h.txt"));
    EXPECT_EQ(m_shell.messages.size(), 1u);
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
    EXPECT_EQ(Doc().GetPathName(), PathOf("h.txt")) << "kept absolute and clean";
}

TEST_F(AppSession, FilesThatCannotBeReadAreRefusedAndTheHistoryStays) {
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(PathOf("folder"));
    const std::pair<std::string, unsigned> cases[] = {
        {PathOf("missing.txt"), res::AFX_IDP_FILE_NOT_FOUND},
        {PathOf("folder"), res::IDS_NOT_A_FILE},
        {PathOf("fifo"), res::IDS_NOT_A_FILE},
        {"/dev/null", res::IDS_NOT_A_FILE},
    };
    Receive("kept\r\n");
    for (const auto& [path, message] : cases) {
        m_shell.answers.push_back(Answer::No); // do not save the history
        m_shell.answers.push_back(Answer::Ok); // the failure
        EXPECT_FALSE(Flows().OpenFile(path));
        ASSERT_EQ(m_shell.MessageIds(), (std::vector<unsigned>{res::AFX_IDP_ASK_TO_SAVE, message}))
            << path;
        EXPECT_EQ(m_shell.messages[1].fileName, path);
        m_shell.messages.clear();
        // The document is untouched, and stays modified as it was after the question.
        EXPECT_EQ(Lines(), std::vector<std::string>{"kept"});
        EXPECT_TRUE(Doc().IsModified());
        EXPECT_EQ(Doc().GetTitle(), "無題");
    }
}

TEST_F(AppSession, AReadThatFailsPartWayEmptiesTheHistoryAndSaysSo) {
    // A regular file whose read fails: this process's memory from address 0 gives EIO.
    Receive("received\r\n");
    m_shell.answers.push_back(Answer::No);
    m_shell.answers.push_back(Answer::Ok);
    EXPECT_FALSE(Flows().OpenFile("/proc/self/mem"));
    ASSERT_EQ(m_shell.MessageIds(),
              (std::vector<unsigned>{res::AFX_IDP_ASK_TO_SAVE, res::AFX_IDP_FAILED_TO_OPEN_DOC}));
    EXPECT_EQ(m_shell.messages[1].fileName, "/proc/self/mem");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Doc().IsModified()) << "as it was after the question";
    EXPECT_EQ(Doc().GetTitle(), "無題");
}

TEST_F(AppSession, AnUnreadableFileIsReportedAsAccessDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind root";
    }
    WriteFile(PathOf("locked.txt"), "x\r\n");
    ::chmod(PathOf("locked.txt").c_str(), 0);
    m_shell.answers.push_back(Answer::Ok);
    EXPECT_FALSE(Flows().OpenFile(PathOf("locked.txt")));
    ExpectMessage(res::AFX_IDP_FILE_ACCESS_DENIED, PathOf("locked.txt"));
}

TEST_F(AppSession, CommandsFollowTheReceptionState) {
    // The preview leads on to printing, so it is withheld with it.
    const unsigned idle[] = {res::ID_FILE_OPEN,     res::ID_FILE_SAVE_AS,
                             res::ID_FILE_PRINT,    res::ID_FILE_PRINT_PREVIEW,
                             res::ID_RECEIVE_START, res::ID_PORT_SETTINGS};
    // The history is only read by the edit commands, so they stay enabled while receiving.
    const unsigned always[] = {res::ID_APP_EXIT,          res::ID_APP_ABOUT, res::ID_EDIT_COPY,
                               res::ID_EDIT_SELECT_ALL,   res::ID_EDIT_FIND, res::ID_EDIT_REPEAT,
                               res::ID_EDIT_FIND_PREVIOUS};
    const auto expectEnabling = [&](bool ready) {
        for (unsigned id : idle) {
            EXPECT_EQ(m_session->IsCommandEnabled(id), ready) << id;
        }
        EXPECT_EQ(m_session->IsCommandEnabled(res::ID_RECEIVE_STOP), !ready);
        for (unsigned id : always) {
            EXPECT_TRUE(m_session->IsCommandEnabled(id)) << id;
        }
        EXPECT_FALSE(m_session->IsCommandEnabled(12345)) << "an unknown command";
        EXPECT_EQ(m_session->AcceptsFiles(), ready);
        EXPECT_EQ(m_shell.acceptsFiles, ready);
        EXPECT_EQ(m_shell.visible, ready);
    };
    expectEnabling(false); // starting up: hidden, all withheld but stop, exit, About, editing
    Ready();
    expectEnabling(true);

    // A disabled command sent anyway is ignored; the shell's own commands reach the shell.
    m_session->OnCommand(res::ID_RECEIVE_STOP);
    EXPECT_EQ(Controller().GetState(), CReceptionController::STATE_READY);
    for (unsigned id : {res::ID_FILE_PRINT, res::ID_APP_ABOUT, res::ID_APP_EXIT}) {
        m_session->OnCommand(id);
    }
    EXPECT_EQ(m_shell.shellCommands,
              (std::vector<unsigned>{res::ID_FILE_PRINT, res::ID_APP_ABOUT, res::ID_APP_EXIT}));
    // Start without a port says so.
    m_shell.answers.push_back(Answer::Ok);
    m_session->OnCommand(res::ID_RECEIVE_START);
    ExpectMessage(res::IDS_NO_PORT_CHOSEN, {}, MsgIcon::Stop);
}

TEST_F(AppSession, PortSettingsOfferTheListedPortsOrSayThereIsNone) {
    Ready();
    // Only names the table can hold count: without one the dialog is not shown at all.
    m_ports = {{"", "no name", false}};
    m_shell.answers.push_back(Answer::Ok);
    m_session->OnCommand(res::ID_PORT_SETTINGS);
    ExpectMessage(res::IDS_NO_COM_PORT, {}, MsgIcon::Stop);
    EXPECT_TRUE(m_shell.offeredPorts.empty());

    // Descriptions come as the system writes them and reach the dialog in CP932.
    m_ports = {{"ttyUSB0", "USBシリアル", false}};
    m_session->OnCommand(res::ID_PORT_SETTINGS);
    ASSERT_EQ(m_shell.offeredPorts.size(), 1u);
    EXPECT_EQ(m_shell.offeredPorts[0][0].friendlyName, "USB\x83\x56\x83\x8A\x83\x41\x83\x8B");
    EXPECT_STREQ(Controller().PortName(), "") << "nothing chosen";
}

TEST_F(AppSession, TheRecoveryFileFollowsTheReceptionUntilSavedOrGivenUp) {
    kltapp::CRecoveryKeeper& keeper = m_session->Recovery();
    const std::string path = keeper.File().Path();
    keeper.ReceptionBegins();
    EXPECT_EQ(m_shell.timers.at(kltapp::CRecoveryKeeper::TIMER_RECOVERY), 10000u);
    m_session->OnTimer(kltapp::CRecoveryKeeper::TIMER_RECOVERY);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing received, nothing written";
    Receive("one\r\n");
    m_session->OnTimer(kltapp::CRecoveryKeeper::TIMER_RECOVERY);
    EXPECT_EQ(ReadFile(path), "one\r\n");
    Receive("two\r\n");
    keeper.ReceptionEnds();
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n") << "written once more at the end";
    EXPECT_EQ(m_shell.timers.count(kltapp::CRecoveryKeeper::TIMER_RECOVERY), 0u);

    // Given up at the save question: gone.
    m_shell.answers.push_back(Answer::No);
    EXPECT_TRUE(Flows().SaveModified());
    EXPECT_FALSE(std::filesystem::exists(path));

    // Saved: gone too.
    Receive("three\r\n");
    keeper.WriteNow();
    ASSERT_TRUE(std::filesystem::exists(path));
    m_shell.fileNames.push_back(PathOf("saved.txt"));
    Flows().OnFileSaveAs();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AppSession, ARecoveryFileThatCannotBeKeptIsToldOnceWithItsReason) {
    // Another folder linked in as the state folder: never written through.
    const std::string elsewhere = PathOf("elsewhere");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, PathOf("state"));
    kltapp::CRecoveryKeeper& keeper = m_session->Recovery();
    Receive("A\r\n");
    keeper.ReceptionBegins();
    keeper.ReceptionEnds();
    EXPECT_TRUE(m_shell.messages.empty()) << "the write at the end stays silent";
    m_shell.answers.push_back(Answer::Ok);
    keeper.ReceptionBegins();
    m_session->OnTimer(kltapp::CRecoveryKeeper::TIMER_RECOVERY);
    m_session->OnTimer(kltapp::CRecoveryKeeper::TIMER_RECOVERY);
    ASSERT_EQ(m_shell.messages.size(), 1u);
    EXPECT_EQ(m_shell.messages[0].stringId, res::IDS_RECOVERY_NOT_KEPT);
    EXPECT_EQ(m_shell.messages[0].detail, res::LoadString(res::IDS_RECOVERY_LINK));
    m_shell.messages.clear();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(AppSession, AtStartTheRecoveredHistoryIsOfferedAndTheAnswerDecides) {
    const std::string path = m_session->Recovery().File().Path();
    struct Case {
        Answer answer;
        bool loaded;
        bool fileKept;
    };
    // None: the question ended because the app was told to end; the file waits.
    const Case cases[] = {
        {Answer::Yes, true, true}, {Answer::None, false, true}, {Answer::No, false, false}};
    for (const Case& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, "saved for later\r\n");
        Doc().ClearHistory();
        m_shell.answers.push_back(c.answer);
        EXPECT_TRUE(m_session->StartUp(std::string()));
        ExpectMessage(res::IDS_RECOVER_HISTORY, {}, MsgIcon::Question);
        EXPECT_EQ(Lines().size(), c.loaded ? 1u : 0u);
        EXPECT_EQ(Doc().IsModified(), c.loaded) << "recovered means not saved";
        EXPECT_EQ(std::filesystem::exists(path), c.fileKept);
    }
    Doc().SetModifiedFlag(false);
    EXPECT_TRUE(m_session->StartUp(std::string()));
    EXPECT_TRUE(m_shell.messages.empty()) << "no file, no question";
}

TEST_F(AppSession, AFileNamedAtStartOpensOnceReadyAndAfterADialogHasClosed) {
    WriteFile(PathOf("h.txt"), "named\r\n");
    ASSERT_TRUE(m_session->StartUp(PathOf("h.txt")));
    m_shell.RunTasks();
    EXPECT_TRUE(Lines().empty()) << "not while starting up";

    m_shell.dialogUp = true;
    Ready();
    EXPECT_TRUE(Lines().empty()) << "not while a dialog is up";
    EXPECT_EQ(m_shell.timers.at(kltapp::CSession::TIMER_OPEN_PENDING),
              kltapp::CSession::OPEN_PENDING_RETRY_MS);

    m_shell.dialogUp = false;
    m_session->OnTimer(kltapp::CSession::TIMER_OPEN_PENDING);
    EXPECT_EQ(Lines(), std::vector<std::string>{"named"});
    EXPECT_EQ(m_shell.timers.count(kltapp::CSession::TIMER_OPEN_PENDING), 0u);
}

TEST_F(AppSession, TheSystemsRequestToEndKeepsTheHistoryAndQuitsOnce) {
    Ready();
    Receive("unsaved\r\n");
    m_session->OnTerminationRequest(15);
    EXPECT_EQ(m_shell.quitCode, 143);
    EXPECT_EQ(m_session->ExitCode(), 143);
    EXPECT_EQ(ReadFile(m_session->Recovery().File().Path()), "unsaved\r\n");
    EXPECT_TRUE(m_shell.messages.empty()) << "nothing is asked";
    m_session->OnTerminationRequest(1);
    EXPECT_EQ(m_session->ExitCode(), 143) << "the first request counts";
    // A start told to end meanwhile does not go on; the question has ended unanswered.
    m_shell.answers.push_back(Answer::None);
    EXPECT_FALSE(m_session->StartUp(std::string()));
    Doc().SetModifiedFlag(false);
}

TEST_F(AppSession, ClosingAsksFirstAndCancelKeepsTheWindow) {
    Ready();
    Receive("unsaved\r\n");
    m_shell.answers.push_back(Answer::Cancel);
    EXPECT_FALSE(m_session->QueryClose());
    EXPECT_EQ(Controller().GetState(), CReceptionController::STATE_READY);
    m_shell.messages.clear();
    m_shell.answers.push_back(Answer::No);
    EXPECT_TRUE(m_session->QueryClose());
}

TEST(HandOver, TheFileOfTheCommandLineIsTheFirstPlainArgument) {
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
    };
    const Case cases[] = {
        {{"klt"}, ""},
        {{"klt", "/tmp/h.txt"}, "/tmp/h.txt"},
        {{"klt", "-style", "h.txt"}, here + "/h.txt"},
        {{"klt", "--", "-h.txt"}, here + "/-h.txt"},
        {{"klt", "", "/a/../b.txt"}, "/b.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kltapp::FileFromArguments(c.arguments), c.file) << c.arguments.back();
    }
}

} // namespace
