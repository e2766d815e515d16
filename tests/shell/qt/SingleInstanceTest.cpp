/*
 * Tests that only one copy of the app runs per user. CSingleInstance takes a lock file in a
 * runtime folder and listens on a socket there. A later Acquire reports AnotherRuns and can ask
 * the running copy to come forward, passing it a file path. Several tests start the real app
 * binary as a child process, with XDG_RUNTIME_DIR set to a temporary folder so it meets the
 * in-process instance. Others check recovery from a killed copy's leftovers, the fallback to a
 * private folder, BringForward on minimised windows and modal boxes, and opening files named on
 * the command line, both at start and when handed over by a later start.
 */
#include "DialogAnswers.h"
#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/app/AboutDlg.h"
#include "shell/qt/app/KLTApp.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/app/SingleInstance.h"
#include "shell/qt/framework/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

namespace {

// One name for every test; each test gets its own temporary runtime folder, so copies from
// different tests never meet.
const QString NAME = QStringLiteral("6677573A-8BFD-4004-A828-89B9293A706A");

// The app as a later start, or a start after su, runs it: in its own process.
QProcessEnvironment AppEnvironment(const QString& runtimeDir) {
    // Keeps the test's environment, but points XDG_RUNTIME_DIR at the given folder, so the child
    // finds the same lock and socket, and uses the offscreen platform, so it needs no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

TEST(SingleInstance, ASecondStartHandsItsFileToTheRunningCopyAndEnds) {
    QTemporaryDir runtime; // private to the user, like the runtime folder
    QTemporaryDir work;
    CSingleInstance first(NAME, runtime.path());
    ASSERT_EQ(first.Acquire(), CSingleInstance::Result::First);
    QStringList requests;
    // Each come-forward request adds the file it carries, or an empty string when there is none.
    first.SetComeForwardHandler([&requests](const QString& file) { requests.append(file); });

    // No argument only asks the first copy to come forward. A relative name is made absolute
    // against the child's working folder, so "h 1.txt" run in work arrives as work/h 1.txt. After
    // "--", a name starting with a dash and holding a newline still passes as a file.
    const struct {
        QStringList arguments;
        QString request;
    } cases[] = {
        {{}, QString()},                                         // only come forward
        {{QStringLiteral("h 1.txt")}, work.filePath("h 1.txt")}, // made absolute here
        {{QStringLiteral("--"), QStringLiteral("-dash\nline.txt")},
         work.filePath("-dash\nline.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        requests.clear();
        QProcess second;
        second.setProcessEnvironment(AppEnvironment(runtime.path()));
        second.setWorkingDirectory(work.path());
        second.start(QStringLiteral(KLT_APP_BINARY), c.arguments);
        ASSERT_TRUE(second.waitForStarted());
        // The child's exit and the request's arrival may come in either order, so both are
        // awaited; 30000 ms covers starting the binary.
        ASSERT_TRUE(WaitUntil(
            [&] { return second.state() == QProcess::NotRunning && requests.size() == 1; }, 30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(requests.front(), c.request);
    }
}

// A second instance in the same process already sees AnotherRuns. When the first is destroyed at
// the end of the block the lock is freed, so the next Acquire gets First.
TEST(SingleInstance, TheLockBelongsToOneHolderAtATime) {
    QTemporaryDir runtime;
    {
        CSingleInstance first(NAME, runtime.path());
        ASSERT_EQ(first.Acquire(), CSingleInstance::Result::First);
        int requests = 0;
        first.SetComeForwardHandler([&requests](const QString&) { ++requests; });

        CSingleInstance later(NAME, runtime.path());
        EXPECT_EQ(later.Acquire(), CSingleInstance::Result::AnotherRuns);
        EXPECT_TRUE(later.AskRunningCopyToComeForward());
        EXPECT_TRUE(WaitUntil([&requests] { return requests == 1; }));
    }
    CSingleInstance next(NAME, runtime.path());
    EXPECT_EQ(next.Acquire(), CSingleInstance::Result::First) << "released when the copy ended";
}

TEST(SingleInstance, ACrashedCopysLeftoversDoNotBlockTheNextStart) {
    QTemporaryDir runtime;
    CSingleInstance probe(NAME, runtime.path());
    // What a killed copy leaves: the lock file and a socket file nobody listens on.
    QFile(runtime.filePath(QStringLiteral("klt-%1.lock").arg(NAME))).open(QIODevice::WriteOnly);
    // A Unix socket bound at the instance's socket path and closed without listen, which leaves a
    // socket file that nobody answers on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(probe.SocketPath());
    // sun_path has a fixed size; the zeroed address supplies the terminating zero only if the path
    // is shorter than that size.
    ASSERT_LT(socketPath.size(), static_cast<int>(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    // Despite the leftovers, next must become First and must answer a later copy's request on the
    // same socket name.
    CSingleInstance next(NAME, runtime.path());
    ASSERT_EQ(next.Acquire(), CSingleInstance::Result::First);
    CSingleInstance later(NAME, runtime.path());
    EXPECT_EQ(later.Acquire(), CSingleInstance::Result::AnotherRuns);
    EXPECT_TRUE(later.AskRunningCopyToComeForward()) << "listening again on the same name";
}

TEST(SingleInstance, ARuntimeFolderThatIsNotPrivatelyOursGivesWayToAFolderOfOurOwn) {
    QTemporaryDir parent;
    const QString fallback = parent.filePath(QStringLiteral("own"));
    const QString runtime = parent.filePath(QStringLiteral("runtime"));
    // Removes whatever is at the runtime path, folder or file, and creates a fresh folder with the
    // given permissions.
    const auto makeRuntime = [&](QFile::Permissions permissions) {
        QDir(runtime).removeRecursively();
        QFile::remove(runtime);
        QDir().mkdir(runtime);
        QFile::setPermissions(runtime, permissions);
    };
    const QFile::Permissions owner =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Every group and other bit; the fallback folder must have none of them.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther | QFileDevice::ExeOther;
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"open to others",
         [&] {
             makeRuntime(owner | QFileDevice::ReadOther | QFileDevice::WriteOther |
                         QFileDevice::ExeOther);
         }},
        {"readable by the group",
         [&] { makeRuntime(owner | QFileDevice::ReadGroup | QFileDevice::ExeGroup); }},
        {"missing", [&] { QDir(runtime).removeRecursively(); }},
        {"a file",
         [&] {
             QDir(runtime).removeRecursively();
             QFile(runtime).open(QIODevice::WriteOnly);
         }},
        {"another user's (after su)",
         [&] {
             makeRuntime(owner);
             // As root the folder is handed to another user; otherwise owner-only permissions plus
             // write for others make it not private.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
             } else {
                 QFile::setPermissions(runtime, owner | QFileDevice::WriteOther);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // With a fallback given, each unusable runtime folder is replaced by the fallback, which
        // is made private and still gets the lock.
        CSingleInstance instance(NAME, runtime, fallback);
        EXPECT_EQ(instance.Folder(), fallback);
        EXPECT_EQ(instance.Acquire(), CSingleInstance::Result::First);
        EXPECT_EQ(QFile::permissions(fallback) & others, QFile::Permissions()) << "private";
    }

    // With no private folder at all the app still runs, only without the rule.
    QFile::setPermissions(fallback, owner | QFileDevice::WriteOther);
    CSingleInstance alone(NAME, runtime, fallback);
    EXPECT_EQ(alone.Acquire(), CSingleInstance::Result::Alone);
}

TEST(SingleInstance, TheAppStartedWithAForeignRuntimeFolderRunsAndStaysTheOnlyCopy) {
    QTemporaryDir foreign;
    // The runtime folder is given permissions that keep it from counting as the user's own.
    QFile::setPermissions(foreign.path(), QFile::Permissions(0x7777));
    QTemporaryDir temp; // the app's own folder goes under the temporary folder
    QProcessEnvironment environment = AppEnvironment(foreign.path());
    // TMPDIR steers the child's own folder under temp, at klt-<euid>/klt-NAME.lock as built below.
    environment.insert(QStringLiteral("TMPDIR"), temp.path());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KLT_APP_BINARY), QStringList());
    ASSERT_TRUE(first.waitForStarted());
    const QString lock =
        temp.filePath(QStringLiteral("klt-%1/klt-%2.lock").arg(::geteuid()).arg(NAME));
    // Waits for either the lock or an early exit, so a failed start shows up through the exit code
    // in the next line.
    ASSERT_TRUE(WaitUntil(
        [&] { return QFile::exists(lock) || first.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.state(), QProcess::Running) << "exit code " << first.exitCode();

    // A later start in the same situation finds it there, hands over and ends.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KLT_APP_BINARY), QStringList());
    // The second copy finds the first through the same fallback folder, hands over and exits with
    // 0, while the first keeps running until killed here.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

TEST(SingleInstance, ComingForwardRestoresAMinimisedWindow) {
    // BringForward must undo minimising and leave the window visible.
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    CKLTApp::BringForward(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST(SingleInstance, ComingForwardPutsAnOpenModalBoxInFront) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMessageBox box(QMessageBox::Information, QStringLiteral("KLT"), QStringLiteral("..."),
                    QMessageBox::Ok, &window);
    // With an application-modal box open, BringForward must make the box the active window, not
    // the blocked main window.
    box.setWindowModality(Qt::ApplicationModal); // like a box shown during a reception
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QWidget otherProgram; // stands in for whatever the user was working in
    otherProgram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherProgram));
    otherProgram.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &otherProgram; }));
    CKLTApp::BringForward(&window);
    EXPECT_TRUE(WaitUntil([&box] { return QApplication::activeWindow() == &box; }));
}

// "klt FILE", as the desktop entry starts it: the app opens the file like the open command,
// and a later start hands its file to the running copy.
class OpenFromTheFileManager : public ::testing::Test {
protected:
    // h.txt has two CRLF-terminated lines; the empty folder serves as a bad file because it is not
    // a file.
    void SetUp() override {
        Write(QStringLiteral("h.txt"), "one\r\ntwo\r\n");
        QDir(m_files.path()).mkdir(QStringLiteral("folder"));
    }
    void TearDown() override {
        // AllAnswered means every queued answer was used; Unanswered of 0 means no box came up
        // without a queued answer.
        EXPECT_TRUE(m_answers.AllAnswered()) << "a message box expected";
        EXPECT_EQ(m_answers.Unanswered(), 0) << "a message box not expected";
        // Clears the modified flag that the hand-over test sets by appending text.
        if (CMainFrame* frame = m_app.GetMainWnd()) {
            frame->GetActiveDocument()->SetModifiedFlag(false);
        }
    }

    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(m_files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    CKLTDoc* Doc() const { return m_app.GetMainWnd()->GetActiveDocument(); }

    // The bad files and what the open command says about them.
    struct BadFile {
        QString path;
        QString message;
    };
    // Each message is the open command's string resource with %1 replaced by the path in native
    // separators, once for a missing file and once for a folder.
    std::vector<BadFile> BadFiles() const {
        const auto text = [](unsigned id, const QString& path) {
            return QString::fromUtf8(res::LoadString(id))
                .replace(QStringLiteral("%1"), QDir::toNativeSeparators(path));
        };
        const QString missing = m_files.filePath(QStringLiteral("missing.txt"));
        const QString folder = m_files.filePath(QStringLiteral("folder"));
        return {{missing, text(res::AFX_IDP_FILE_NOT_FOUND, missing)},
                {folder, text(res::IDS_NOT_A_FILE, folder)}};
    }

    // A later start, "klt FILE", in its own process.
    void StartSecondCopy(const QString& file) {
        // Uses m_runtime so the child finds m_app's lock. Only the child's exit is awaited here;
        // callers wait separately for the effect in the running copy.
        QProcess second;
        second.setProcessEnvironment(AppEnvironment(m_runtime.path()));
        second.start(QStringLiteral(KLT_APP_BINARY), {file});
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.exitCode(), 0);
    }

    // Declared before m_app, so m_app is destroyed before these folders are removed.
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    CDialogAnswers m_answers;
    CKLTApp m_app;
};

TEST_F(OpenFromTheFileManager, TheFileNamedAtStartIsOpenedOnceTheWindowIsReady) {
    const QString path = m_files.filePath(QStringLiteral("h.txt"));
    // InitInstance returns before the file is read; the open waits for the window to become ready.
    ASSERT_TRUE(m_app.InitInstance({QStringLiteral("klt"), path}, m_runtime.path()));
    EXPECT_EQ(Doc()->GetLineCount(), 0u) << "not before the window is ready";
    ASSERT_TRUE(WaitUntil([this] { return Doc()->GetLineCount() == 2; }));
    EXPECT_EQ(Doc()->GetLine(1), "two");
    EXPECT_EQ(m_app.GetMainWnd()->windowTitle(), QStringLiteral("h.txt - KLT"));
    EXPECT_TRUE(m_app.GetMainWnd()->isVisible());
}

TEST_F(OpenFromTheFileManager, ABadFileNamedAtStartGetsTheOpenCommandsMessage) {
    // Each bad file gets a fresh app and runtime folder, so no copy is found running, and one Ok
    // answers the error box. The box must be owned by the main window, and the document stays
    // untitled.
    for (const BadFile& bad : BadFiles()) {
        SCOPED_TRACE(bad.path.toStdString());
        CKLTApp app;
        m_answers.Clear();
        m_answers.Press(QMessageBox::Ok);
        QTemporaryDir runtime;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("klt"), bad.path}, runtime.path()));
        ASSERT_TRUE(WaitUntil([this] { return !m_answers.Boxes().empty(); }));
        EXPECT_EQ(m_answers.Boxes()[0].text, bad.message);
        EXPECT_EQ(m_answers.Boxes()[0].owner, app.GetMainWnd());
        EXPECT_EQ(app.GetMainWnd()->GetActiveDocument()->GetTitle(), "無題");
    }
}

// Appending text marks the document modified, so each handed-over file first raises the save
// question.
TEST_F(OpenFromTheFileManager, ALaterStartsFileIsOpenedByTheRunningCopyAfterTheSaveQuestion) {
    ASSERT_TRUE(m_app.InitInstance({QStringLiteral("klt")}, m_runtime.path()));
    ASSERT_TRUE(
        WaitUntil([this] { return m_app.GetMainWnd()->IsCommandEnabled(res::ID_FILE_OPEN); }));
    EXPECT_EQ(Doc()->GetTitle(), "無題") << "no file: an empty untitled history";
    Doc()->AppendText("received\r\n");

    for (const BadFile& bad : BadFiles()) {
        SCOPED_TRACE(bad.path.toStdString());
        m_answers.Clear();
        // For each bad file, No answers the save question and Ok answers the error, so Boxes()[1]
        // is the error and the received line stays.
        m_answers.Press(QMessageBox::No); // keep the history unsaved
        m_answers.Press(QMessageBox::Ok);
        StartSecondCopy(bad.path);
        ASSERT_TRUE(WaitUntil([this] { return m_answers.Boxes().size() == 2; }));
        EXPECT_EQ(m_answers.Boxes()[1].text, bad.message);
        EXPECT_EQ(Doc()->GetLine(0), "received");
    }

    m_answers.Clear();
    // A good file needs only the answer to the save question, then replaces the history with its
    // two lines.
    m_answers.Press(QMessageBox::No);
    StartSecondCopy(m_files.filePath(QStringLiteral("h.txt")));
    ASSERT_TRUE(WaitUntil([this] { return Doc()->GetLineCount() == 2; }));
    ASSERT_EQ(m_answers.Boxes().size(), 1u);
    EXPECT_EQ(m_answers.Boxes()[0].icon, QMessageBox::Question) << "save question";
    EXPECT_EQ(m_app.GetMainWnd()->windowTitle(), QStringLiteral("h.txt - KLT"));

    // While a dialog is up the file waits for it to close, as a dropped file would.
    Write(QStringLiteral("h.txt"), "again\r\n");
    CAboutDlg about(m_app.GetMainWnd());
    std::size_t linesWhileUp = 0;
    // Runs inside the About dialog's loop. It hands over the file, waits 500 ms, records that the
    // document still has 2 lines, then closes the dialog. Only after that does the count become 1.
    QTimer::singleShot(0, &about, [&] {
        StartSecondCopy(m_files.filePath(QStringLiteral("h.txt")));
        QTest::qWait(500);
        linesWhileUp = Doc()->GetLineCount();
        about.EndDialog(klt::IDOK);
    });
    about.DoModal();
    EXPECT_EQ(linesWhileUp, 2u);
    ASSERT_TRUE(WaitUntil([this] { return Doc()->GetLineCount() == 1; }));
    EXPECT_EQ(Doc()->GetLine(0), "again");
}

} // namespace
