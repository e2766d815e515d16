
/*
 * The reception tests' harness builds one main frame per test on a pseudo-terminal, with its
 * recovery folder in the test's own temporary folder. A message-box watcher answers and records
 * every box. A timer-driven step list lets a test act while modal loops run. Recreate drops the
 * old watcher and frame before building new ones, and TearDown checks that every queued answer was
 * used before the frame goes.
 */
#include "ReceptionHarness.h"

#include "core/res/Strings.h"

#include <QApplication>
#include <QTest>

#include <system_error>
#include <thread>

CTestSteps::CTestSteps() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
}

void CTestSteps::When(std::function<bool()> condition, std::function<void()> action) {
    m_steps.push_back({std::move(condition), std::move(action)});
}

void CTestSteps::Poll() {
    // An action may spin a nested event loop (a modal dialog, qWait), so the busy flag keeps later
    // ticks from re-entering and running the next step until it returns.
    if (m_bBusy || m_nNext == m_steps.size()) {
        return;
    }
    m_bBusy = true;
    if (m_steps[m_nNext].condition()) {
        // The index moves before the action runs, so AllDone already holds while the last action
        // sits in a nested loop.
        Step& step = m_steps[m_nNext++];
        step.action();
    }
    m_bBusy = false;
}

CMessageBoxWatcher::CMessageBoxWatcher(CMainFrame& frame) {
    PressOnAnyOther(QMessageBox::Ok);
    LookAtEachBox([this, &frame](QMessageBox& box) {
        CMwaitDlg* waitDlg = WaitDialogOf(frame);
        // Taken when the box appears, so a test can tell a box shown over the running wait dialog
        // from one shown after it closed.
        m_seen.push_back({box.text(), waitDlg->IsRunning() && waitDlg->isVisible(),
                          frame.Session().Controller().GetState()});
    });
}

CMwaitDlg* WaitDialogOf(CMainFrame& frame) {
    if (auto* dlg = frame.findChild<CMwaitDlg*>(QStringLiteral("waitDialog"))) {
        return dlg;
    }
    // Without an owner it is a window of its own.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("waitDialog")) {
            return qobject_cast<CMwaitDlg*>(widget);
        }
    }
    return nullptr;
}

void ReceptionFixture::SetUp() {
    ASSERT_TRUE(m_line.IsValid());
    Recreate({});
}

void ReceptionFixture::Recreate(const CReceptionController::Timings& timings,
                                int recoveryPeriodMs) {
    // The watcher holds the old frame, so it goes first, and the old document is marked unmodified
    // so its destruction asks nothing.
    m_boxes.reset();
    if (m_pOwnFrame) {
        m_frame->GetActiveDocument()->SetModifiedFlag(false);
        m_pOwnFrame.reset();
    }
    kltapp::SessionSettings settings;
    settings.timings = timings;
    settings.startThread = [this](std::function<void()> body) {
        // Cleared before throwing, so only one start fails.
        if (m_bFailNextReaderStart) {
            m_bFailNextReaderStart = false;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    settings.recovery = {m_stateFolder.path().toStdString() + "/klt",
                         static_cast<unsigned>(recoveryPeriodMs)};
    m_pOwnFrame = std::make_unique<CMainFrame>(std::move(settings));
    m_frame = m_pOwnFrame.get();
    ASSERT_TRUE(m_frame->Session().Start());
    m_boxes = std::make_unique<CMessageBoxWatcher>(*m_frame);
    // Recreate returns only once the controller reports STATE_READY.
    ASSERT_TRUE(WaitFor([this] {
        return m_frame->Session().Controller().GetState() == CReceptionController::STATE_READY;
    }));
}

void ReceptionFixture::TearDown() {
    if (m_boxes) {
        // AllAnswered false means an answer the test queued was never used by any box.
        EXPECT_TRUE(m_boxes->AllAnswered()) << "a message box expected but not shown";
        EXPECT_EQ(m_boxes->Unanswered(), 0) << "a message box that could not be answered";
    }
    m_boxes.reset();
    if (m_frame != nullptr) {
        // Nothing unsaved may ask a question on the way out.
        m_frame->GetActiveDocument()->SetModifiedFlag(false);
    }
    m_pOwnFrame.reset();
}

bool ReceptionFixture::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

std::vector<std::string> ReceptionFixture::DocLines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < Doc().GetLineCount(); ++i) {
        lines.emplace_back(Doc().GetLine(i));
    }
    return lines;
}

void ReceptionFixture::ChoosePort(const std::string& name) {
    m_frame->Session().Controller().SetPortName(name);
}

bool ReceptionFixture::WaitDialogUp() {
    CMwaitDlg* dlg = WaitDialogOf(*m_frame);
    return dlg != nullptr && dlg->IsRunning() && dlg->isVisible();
}

QString ReceptionFixture::Text(unsigned stringId) {
    return QString::fromUtf8(res::LoadString(stringId));
}

std::vector<QString> ReceptionFixture::ShownTexts() const {
    std::vector<QString> texts;
    for (const auto& seen : m_boxes->SeenBoxes()) {
        texts.push_back(seen.text);
    }
    return texts;
}
