/*
 * Runs the application's start and end. InitInstance installs the Japanese Qt texts and turns the
 * arguments into file-system-encoded strings to pick the file to open. It then checks the
 * single-instance lock; when a running copy takes the request over, this start ends with 0.
 * Otherwise it builds the main frame, starts its session, routes later starts' requests to bring
 * the window forward and open their file, and installs the termination handler. Last, it runs the
 * session's start-up with the file. ExitInstance prefers a nonzero session exit code over the
 * stored one.
 */
#include "shell/qt/app/KLTApp.h"

#include "core/app/HandOver.h"
#include "core/res/Strings.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/app/SingleInstance.h"
#include "shell/qt/app/TerminationHandler.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>

CKLTApp::CKLTApp() = default;

CKLTApp::~CKLTApp() {
    // The termination handler refers to the session the frame owns, so it goes first.
    m_pTermination.reset();
    m_pFrame.reset();
}

bool CKLTApp::InstallQtTranslation() {
    // The && installs only a translator that loaded; on either failure the standard Qt texts stay,
    // and InitInstance ignores the result.
    return m_qtTranslator.load(QStringLiteral("qtbase_ja"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
           QCoreApplication::installTranslator(&m_qtTranslator);
}

bool CKLTApp::InitInstance(const QStringList& arguments, const QString& runtimeDir) {
    InstallQtTranslation();
    std::vector<std::string> words;
    for (const QString& argument : arguments) {
        // encodeName gives the local 8-bit file-name encoding, so the core sees names as the file
        // system stores them; decodeName turns them back for Qt.
        words.push_back(QFile::encodeName(argument).toStdString());
    }
    const std::string file = kltapp::FileFromArguments(words);

    m_pInstance = std::make_unique<CSingleInstance>(
        QString::fromUtf8(res::LoadString(res::IDS_INSTANCE_NAME)), runtimeDir);
    // A copy that holds the lock but cannot be reached (its socket failed) does not keep
    // this start from running: the user gets a window either way.
    if (m_pInstance->Acquire() == CSingleInstance::Result::AnotherRuns &&
        m_pInstance->AskRunningCopyToComeForward(
            QFile::decodeName(QByteArray::fromStdString(file)))) {
        m_nExitCode = 0;
        return false;
    }

    // A failed session start ends the program with 1.
    if (!OnFileNew()) {
        m_nExitCode = 1;
        return false;
    }
    CMainFrame* frame = GetMainWnd();
    frame->setAcceptDrops(true);
    // Runs in this copy for each later start's request; an empty request only raises the window.
    m_pInstance->SetComeForwardHandler([frame](const QString& request) {
        BringForward(frame);
        if (!request.isEmpty()) {
            frame->Session().OpenWhenReady(QFile::encodeName(request).toStdString());
        }
    });
    // From here on a logout or kill ends the app in order, keeping an unsaved reception.
    m_pTermination = std::make_unique<CTerminationHandler>(frame->Session());
    // Start-up may end the program before the event loop, with whatever exit code the session
    // chose.
    if (!frame->Session().StartUp(file)) {
        m_nExitCode = frame->Session().ExitCode();
        return false;
    }
    return true;
}

int CKLTApp::ExitInstance() {
    // A session code of 0 keeps the one InitInstance stored.
    if (m_pFrame && m_pFrame->Session().ExitCode() != 0) {
        m_nExitCode = m_pFrame->Session().ExitCode();
    }
    return m_nExitCode;
}

bool CKLTApp::OnFileNew() {
    if (!m_pFrame) {
        m_pFrame = std::make_unique<CMainFrame>();
    }
    return m_pFrame->Session().Start();
}

void CKLTApp::BringForward(QWidget* mainWindow) {
    if (!mainWindow) {
        return;
    }
    if (mainWindow->isMinimized()) {
        // Clearing only the minimised flag keeps a maximised state, and showNormal runs only for a
        // visible window so a window not yet shown stays hidden.
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
        if (mainWindow->isVisible()) {
            mainWindow->showNormal();
        }
    }
    // With a modal dialog up, that dialog is the one raised and activated, since it is the one
    // that takes input.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        target = mainWindow;
    }
    target->raise();
    target->activateWindow();
}
