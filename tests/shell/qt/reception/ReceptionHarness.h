#pragma once

#include <gtest/gtest.h>

#include "platform/PseudoTerminal.h"

#include "core/document/KLTDoc.h"
#include "shell/qt/DialogAnswers.h"
#include "shell/qt/app/MainFrame.h"

#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Steps a test takes while the app runs, each when its condition holds. They are driven by a
// timer, so they also run inside the nested loops of the wait dialog and the message boxes,
// where the test's own code is not on the stack.
class CTestSteps : public QObject {
public:
    CTestSteps();
    // Adds a step; steps run in the order added, each once, when its condition holds.
    void When(std::function<bool()> condition, std::function<void()> action);
    bool AllDone() const { return m_nNext == m_steps.size(); }

private:
    void Poll();
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
    };
    std::vector<Step> m_steps;
    std::size_t m_nNext = 0;
    bool m_bBusy = false;
    QTimer m_timer;
};

// The main window's wait dialog, found by its name.
CMwaitDlg* WaitDialogOf(CMainFrame& frame);

// Answers every message box that comes up with OK unless the test queued another answer,
// remembering what it said, whether the wait dialog was still up behind it and the
// controller's state then.
class CMessageBoxWatcher : public CDialogAnswers {
public:
    struct Seen {
        QString text;
        bool overWaitDialog;
        int state;
    };
    explicit CMessageBoxWatcher(CMainFrame& frame);
    const std::vector<Seen>& SeenBoxes() const { return m_seen; }
    void Clear() {
        CDialogAnswers::Clear();
        m_seen.clear();
    }

private:
    std::vector<Seen> m_seen;
};

// One app (document, main window, view) per test, started up to STATE_READY, with a real
// pseudo-terminal as the machine's line.
class ReceptionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The app again, with these timings for its reception controller and this period of
    // its recovery writes.
    void Recreate(const CReceptionController::Timings& timings, int recoveryPeriodMs = 10000);

    // Runs the event loop until condition holds or a few seconds have passed.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    CMainFrame& Frame() { return *m_frame; }
    CKLTDoc& Doc() { return *m_frame->GetActiveDocument(); }
    std::vector<std::string> DocLines();
    void ChoosePort(const std::string& name);
    bool WaitDialogUp();
    // A message's text by string id, and the texts of the boxes shown so far.
    static QString Text(unsigned stringId);
    std::vector<QString> ShownTexts() const;

    // The next reader thread to be started fails, as if the system had no thread left.
    bool m_bFailNextReaderStart = false;
    std::unique_ptr<CMainFrame> m_pOwnFrame; // m_frame, owned
    CMainFrame* m_frame = nullptr;
    PseudoTerminal m_line;
    std::unique_ptr<CMessageBoxWatcher> m_boxes;
    QTemporaryDir m_stateFolder; // the recovery file's, of this test alone
};
