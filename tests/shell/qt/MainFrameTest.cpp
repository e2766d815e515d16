/*
 * Drives the main window through its reception controller's startup and checks what the user sees.
 * Each fixture test makes a new document with OnFileNew and takes the main frame. WaitReady then
 * polls until the controller moves from STATE_STARTUP to STATE_READY. The tests check what is held
 * back before that point: visibility, command enabling and file drops. They also check the layout
 * of the menu, toolbar and status bar, and that message boxes and modal dialogs get the main
 * window as owner even while another window is active. Separate tests cover CWindowTimers, the
 * Japanese translation of Qt's standard buttons and the About box.
 */
#include "DialogAnswers.h"
#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "core/res/Version.h"
#include "shell/qt/app/AboutDlg.h"
#include "shell/qt/app/KLTApp.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/framework/MessageBox.h"
#include "shell/qt/reception/MwaitDlg.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class MainFrameTest : public ::testing::Test {
protected:
    // ASSERT here ends the test before m_frame is read if no new document could be made; m_frame
    // is valid only after this call.
    void SetUp() override {
        ASSERT_TRUE(m_app.OnFileNew());
        m_frame = m_app.GetMainWnd();
    }

    // WaitUntil keeps the event loop running so the startup timer can fire. Because ASSERT inside
    // a void helper returns only from the helper, a timeout marks the test failed but the caller's
    // next lines still run.
    void WaitReady() {
        ASSERT_TRUE(WaitUntil([this] {
            return m_frame->Session().Controller().GetState() == CReceptionController::STATE_READY;
        }));
    }

    // Turns actions into one list with "|" for each separator, so a whole menu or toolbar is
    // checked by one list comparison; for example open, save, separator gives {"開く", "保存", "|"}.
    static QStringList Texts(const QList<QAction*>& actions) {
        QStringList texts;
        for (const QAction* action : actions) {
            texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        }
        return texts;
    }

    CKLTApp m_app;
    // Taken from m_app in SetUp and used only while m_app lives.
    CMainFrame* m_frame = nullptr;
};

// Before the first timer tick the window is hidden, has no flags and waits on a startup timer of
// period 10. Once ready the timer is killed, the flags are visible and enabled, the size is
// 360x480 and the title shows the untitled document name.
TEST_F(MainFrameTest, TheWindowStaysHiddenUntilTheControllerIsReady) {
    EXPECT_EQ(m_frame->Session().Controller().GetState(), CReceptionController::STATE_STARTUP);
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_frame->Session().Controller().GetFlags(), 0u);
    EXPECT_TRUE(m_frame->Timers().IsTimerSet(CReceptionController::TIMER_STARTUP));
    EXPECT_EQ(m_frame->Timers().TimerPeriod(CReceptionController::TIMER_STARTUP), 10);

    WaitReady();
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(m_frame->Session().Controller().IsShownOnce());
    EXPECT_FALSE(m_frame->Timers().IsTimerSet(CReceptionController::TIMER_STARTUP));
    EXPECT_EQ(m_frame->Session().Controller().GetFlags(),
              CReceptionController::FLAG_VISIBLE | CReceptionController::FLAG_ENABLED);
    EXPECT_EQ(m_frame->size(), QSize(360, 480));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("無題 - KLT"));
}

TEST_F(MainFrameTest, MenuItemsAndButtonsShowTheCommandsEnabling) {
    // Commands that are enabled exactly when the controller is ready; stop is the reverse, and
    // exit and About stay enabled in both states.
    const unsigned readyCommands[] = {res::ID_FILE_OPEN, res::ID_FILE_SAVE_AS, res::ID_FILE_PRINT,
                                      res::ID_RECEIVE_START, res::ID_PORT_SETTINGS};
    // Each id is checked through both the menu and the toolbar, so a path that updates only one of
    // them fails here.
    const auto expectEnabling = [this, &readyCommands](bool ready) {
        for (unsigned id : readyCommands) {
            EXPECT_EQ(m_frame->MenuAction(id)->isEnabled(), ready) << id;
            EXPECT_EQ(m_frame->ToolBarAction(id)->isEnabled(), ready) << id;
        }
        EXPECT_EQ(m_frame->MenuAction(res::ID_RECEIVE_STOP)->isEnabled(), !ready);
        EXPECT_EQ(m_frame->ToolBarAction(res::ID_RECEIVE_STOP)->isEnabled(), !ready);
        EXPECT_TRUE(m_frame->MenuAction(res::ID_APP_EXIT)->isEnabled());
        EXPECT_TRUE(m_frame->MenuAction(res::ID_APP_ABOUT)->isEnabled());
        EXPECT_TRUE(m_frame->ToolBarAction(res::ID_APP_ABOUT)->isEnabled());
    };

    expectEnabling(false); // STATE_STARTUP withholds everything but stop, exit and About
    WaitReady();
    expectEnabling(true);
}

// No WaitReady: stop is issued during startup, and OnCommand is expected to finish the move to
// ready before it returns.
TEST_F(MainFrameTest, StopInStartupMovesStraightToReady) {
    m_frame->OnCommand(res::ID_RECEIVE_STOP);
    EXPECT_EQ(m_frame->Session().Controller().GetState(), CReceptionController::STATE_READY);
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_FALSE(m_frame->Timers().IsTimerSet(CReceptionController::TIMER_STARTUP))
        << "left by LeaveStartup";
}

TEST_F(MainFrameTest, MenuHasTheItemsInOrder) {
    const QList<QAction*> popups = m_frame->menuBar()->actions();
    // ASSERT rather than EXPECT, because the lines below index popups[0] to popups[4].
    ASSERT_EQ(Texts(popups),
              (QStringList{"ファイル(&F)", "編集(&E)", "受信(&R)", "通信設定(&J)", "ヘルプ(&H)"}));
    EXPECT_EQ(Texts(popups[0]->menu()->actions()),
              (QStringList{"操作履歴を開く(&O)", "操作履歴を名前を付けて保存(&A)", "|",
                           "操作履歴の印刷(&P)", "印刷プレビュー(&V)", "|",
                           "アプリケーションの終了(&X)"}));
    EXPECT_EQ(Texts(popups[1]->menu()->actions()),
              (QStringList{"コピー(&C)", "すべて選択(&A)", "|", "検索(&F)...", "次を検索(&N)",
                           "前を検索(&P)"}));
    EXPECT_EQ(Texts(popups[2]->menu()->actions()),
              (QStringList{"操作履歴の受信開始(&S)", "操作履歴の受信停止(&E)"}));
    EXPECT_EQ(Texts(popups[3]->menu()->actions()), (QStringList{"通信ポートの設定(&S)"}));
    EXPECT_EQ(Texts(popups[4]->menu()->actions()), (QStringList{"バージョン情報 KLT(&A)..."}));
}

TEST_F(MainFrameTest, ToolBarStandsOnTheRightWithLabelledButtonsOfOneSize) {
    QToolBar* toolBar = m_frame->ToolBar();
    EXPECT_EQ(m_frame->toolBarArea(toolBar), Qt::RightToolBarArea);
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(toolBar->iconSize(), QSize(16, 16));
    EXPECT_EQ(Texts(toolBar->actions()),
              (QStringList{"開く", "保存", "印刷", "|", "受信開始", "受信停止", "|", "通信設定",
                           "|", "バージョン"}));
    // Button sizes and icons are read only after the window has been shown and laid out.
    WaitReady();
    // Starts invalid so the first button sets the reference size that every later button must
    // match.
    QSize buttonSize;
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        const QImage image = action->icon().pixmap(16, 16).toImage();
        // The top-left pixel of each 16x16 icon must be fully transparent.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "magenta is transparent";
        const QSize size = toolBar->widgetForAction(action)->size();
        if (buttonSize.isValid()) {
            EXPECT_EQ(size, buttonSize);
        }
        buttonSize = size;
    }
    // After a resize and a flushed layout pass, the first button keeps the common size.
    m_frame->resize(500, 300);
    Flush();
    EXPECT_EQ(toolBar->widgetForAction(toolBar->actions().constFirst())->size(), buttonSize);

    // Like a docking bar, the user may drag it to another edge or float it.
    EXPECT_TRUE(toolBar->isMovable());
    EXPECT_TRUE(toolBar->isFloatable());
    EXPECT_EQ(toolBar->allowedAreas(), Qt::AllToolBarAreas);
}

// Pane 0 holds the prompt or the idle text "レディ", and pane 1 starts empty.
TEST_F(MainFrameTest, StatusBarShowsPromptsAndOtherwiseReady) {
    const QString idle = QStringLiteral("レディ");
    EXPECT_EQ(m_frame->GetPaneText(0), idle);
    EXPECT_EQ(m_frame->GetPaneText(1), QString());

    // A highlighted menu item shows its prompt; exit's tooltip part is not shown there.
    m_frame->MenuAction(res::ID_APP_EXIT)->showStatusText(m_frame->menuBar());
    EXPECT_EQ(m_frame->GetPaneText(0),
              QStringLiteral("アプリケーションを終了し、操作履歴の保存を指示"));
    // An empty status tip, as sent when the highlight leaves a menu, brings back the idle text.
    QStatusTipEvent nothing{QString()};
    QCoreApplication::sendEvent(m_frame->menuBar(), &nothing);
    EXPECT_EQ(m_frame->GetPaneText(0), idle);

    // The pointer resting on a button does the same.
    QWidget* button =
        m_frame->ToolBar()->widgetForAction(m_frame->ToolBarAction(res::ID_FILE_OPEN));
    // Entering the button widget shows the prompt of the action behind it.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_EQ(m_frame->GetPaneText(0), QStringLiteral("操作履歴を開く"));

    // Pane 1 takes a std::string, which is how a port name would be shown there.
    m_frame->SetPaneText(1, std::string("COM3"));
    EXPECT_EQ(m_frame->GetPaneText(1), QStringLiteral("COM3"));
}

TEST_F(MainFrameTest, DroppedFilesOpenOnlyWhileCommandsAreEnabled) {
    // The file holds two CRLF-terminated lines, so a successful open gives a line count of 2.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dropped.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\r\ntwo\r\n");
    file.close();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Sends a drag-enter and a drop to the frame, flushes so any queued open runs before line
    // counts are read, and reports whether the enter was accepted.
    const auto drop = [&] {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(m_frame, &enter);
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_frame, &dropped);
        Flush();
        return enter.isAccepted();
    };

    // During startup the frame refuses drops, so the document stays empty.
    EXPECT_FALSE(m_frame->acceptDrops());
    EXPECT_FALSE(drop()) << "refused in STATE_STARTUP";
    EXPECT_EQ(m_frame->GetActiveDocument()->GetLineCount(), 0u);

    WaitReady();
    EXPECT_TRUE(m_frame->acceptDrops());
    EXPECT_TRUE(drop());
    EXPECT_EQ(m_frame->GetActiveDocument()->GetLineCount(), 2u);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("dropped.txt - KLT"));
}

TEST_F(MainFrameTest, BoxesAndDialogsBelongToTheMainWindowWhileAnotherProgramHasTheFocus) {
    WaitReady();
    // Made active so the app's boxes cannot simply take the active window as their owner.
    QWidget otherProgram; // stands in for whatever the user works in meanwhile
    otherProgram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherProgram));
    otherProgram.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &otherProgram; }));

    // What is up in the app's modal loop: its parent and the window it is transient for.
    struct Owners {
        QWidget* parent = nullptr;
        QWindow* transientParent = nullptr;
    };
    // Queues a zero-delay timer that runs inside the modal loop started next. It records that
    // modal widget's parent and transient parent, then calls end to close it so the loop returns.
    // The owners passed in must outlive that loop.
    const auto ownersOfModal = [](Owners& owners, const std::function<void(QWidget*)>& end) {
        QTimer::singleShot(0, [&owners, end] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            owners.parent = modal->parentWidget();
            owners.transientParent = modal->windowHandle()->transientParent();
            end(modal);
        });
    };

    // Queues an Ok answer; Boxes records each box shown, with its owner and transient parent.
    CDialogAnswers answers;
    answers.Press(QMessageBox::Ok);
    klt::AfxMessageBox(res::IDS_RECEIVE_FINISHED, klt::MsgIcon::Information);
    ASSERT_EQ(answers.Boxes().size(), 1u);
    EXPECT_EQ(answers.Boxes()[0].owner, m_frame) << "message box";
    EXPECT_EQ(answers.Boxes()[0].transientParent, m_frame->windowHandle());

    // The wait dialog is made without a parent, as a member of the window.
    CMwaitDlg wait;
    Owners waitOwners;
    // The box raised inside the wait dialog must take the dialog as owner; Unanswered of 0
    // afterwards shows both queued Ok answers were used.
    ownersOfModal(waitOwners, [&](QWidget*) {
        // A box shown over the wait dialog belongs to it, and through it to the window.
        answers.Press(QMessageBox::Ok);
        klt::AfxMessageBox(res::IDS_RECEIVE_TIMEOUT, klt::MsgIcon::Exclamation);
        wait.EndDialog(0);
    });
    wait.DoModal();
    EXPECT_EQ(waitOwners.parent, m_frame) << "wait dialog";
    EXPECT_EQ(waitOwners.transientParent, m_frame->windowHandle());
    EXPECT_EQ(wait.parentWidget(), nullptr) << "owned only while it runs";
    ASSERT_EQ(answers.Boxes().size(), 2u);
    EXPECT_EQ(answers.Boxes()[1].owner, &wait);
    EXPECT_EQ(answers.Unanswered(), 0);

    Owners about;
    // The About box is closed from inside its own loop with done(0).
    ownersOfModal(about, [](QWidget* modal) { qobject_cast<QDialog*>(modal)->done(0); });
    m_frame->OnCommand(res::ID_APP_ABOUT);
    EXPECT_EQ(about.parent, m_frame) << "About box";
    EXPECT_EQ(about.transientParent, m_frame->windowHandle());
}

// The callback gets the timer id. Timer 4 with period 5 must fire at least three times, and only
// with id 4. After KillTimer, a 30 ms wait must bring no further calls.
TEST(WindowTimers, FireRepeatedlyUntilKilled) {
    std::vector<unsigned> fired;
    CWindowTimers timers([&fired](unsigned id) { fired.push_back(id); });

    timers.SetTimer(4, 5);
    EXPECT_EQ(timers.TimerPeriod(4), 5);
    ASSERT_TRUE(WaitUntil([&fired] { return fired.size() >= 3; }));
    EXPECT_TRUE(std::all_of(fired.begin(), fired.end(), [](unsigned id) { return id == 4; }));

    timers.KillTimer(4);
    fired.clear();
    QTest::qWait(30);
    EXPECT_TRUE(fired.empty());
}

// After InstallQtTranslation, Qt's own button texts in the QPlatformTheme context come out in
// Japanese, with the accelerator kept.
TEST(Translation, StandardButtonsReadInJapanese) {
    CKLTApp app;
    ASSERT_TRUE(app.InstallQtTranslation());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
              QStringLiteral("キャンセル"));
}

// Labels are looked up by object name, so renaming "version" or "notice" breaks this test; the
// version text is built from KLT_VERSION.
TEST(AboutBox, ShowsTheNameVersionAndNotice) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("バージョン情報 KLT"));
    const QLabel* version = about.findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("KLT, Version " KLT_VERSION));
    const QLabel* notice = about.findChild<QLabel*>(QStringLiteral("notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->text().isEmpty());
}

} // namespace
