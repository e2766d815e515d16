#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

class CMainFrame;
class CSingleInstance;
class CTerminationHandler;
class QWidget;

// The Qt application: start-up as the only running copy, the main window with its session,
// and the end.
class CKLTApp {
public:
    CKLTApp();
    ~CKLTApp();
    CKLTApp(const CKLTApp&) = delete;
    CKLTApp& operator=(const CKLTApp&) = delete;

    // Needs the QApplication. arguments: the command line, program first; a file named on it
    // is opened like the open command once the window is ready (without one the history
    // starts empty and untitled, or is the recovered one). runtimeDir: where the
    // single-instance lock lives, empty for the user's runtime folder. False ends the program
    // with ExitCode(): 0 when another copy runs and has taken the request over (come forward,
    // open the file), 1 when the start failed (after its message), 128 + the signal when the
    // system asked the app to end meanwhile.
    bool InitInstance(const QStringList& arguments = QStringList(),
                      const QString& runtimeDir = QString());
    int ExitInstance();
    int ExitCode() const { return m_nExitCode; }

    // The main window (hidden until the reception controller is ready) with its session and
    // the start's new untitled history.
    bool OnFileNew();

    CMainFrame* GetMainWnd() const { return m_pFrame.get(); }

    // Standard buttons and dialogs in Japanese whatever the locale (はい, いいえ, キャンセル).
    bool InstallQtTranslation();

    // Brings a window forward: restored if minimised, or its modal dialog or message box
    // when one is up.
    static void BringForward(QWidget* mainWindow);

private:
    QTranslator m_qtTranslator;
    int m_nExitCode = 0;
    std::unique_ptr<CSingleInstance> m_pInstance;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<CTerminationHandler> m_pTermination; // refers to the session
};
