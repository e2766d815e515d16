#pragma once

#include "core/app/AppShell.h"
#include "core/app/Session.h"
#include "shell/qt/framework/WindowTimers.h"
#include "shell/qt/reception/MwaitDlg.h"

#include <QMainWindow>

#include <map>
#include <memory>

class CFindDlg;
class CKLTDoc;
class CKLTView;
class QAction;
class QLabel;
class QToolBar;

// The main window: menu, the labelled toolbar along the right edge, the two-pane status
// bar and the history view. It is the Qt shell of the application's session, which it owns:
// the session decides, the window shows.
class CMainFrame : public QMainWindow, public kltapp::IAppShell {
    Q_OBJECT
public:
    // settings go to the session (defaults: the real ones). Nothing is shown until
    // Session().Start().
    explicit CMainFrame(kltapp::SessionSettings settings = {});
    ~CMainFrame() override;

    kltapp::CSession& Session() { return *m_pSession; }
    CKLTDoc* GetActiveDocument() const { return &m_pSession->Document(); }
    CKLTView* GetActiveView() const { return m_pView; }

    // The window's timers, UI thread only.
    CWindowTimers& Timers() { return m_timers; }

    // Commands by id, routed like the menu and the toolbar do; a disabled command is ignored.
    void OnCommand(unsigned id) { m_pSession->OnCommand(id); }
    bool IsCommandEnabled(unsigned id) const { return m_pSession->IsCommandEnabled(id); }
    QAction* MenuAction(unsigned id) const;
    QAction* ToolBarAction(unsigned id) const;
    QToolBar* ToolBar() const { return m_pToolBar; }

    QString GetPaneText(int pane) const;

    // The shell's side of the session.
    void PostToUiThread(std::function<void()> task) override;
    void SetTimer(unsigned id, unsigned periodMs) override { m_timers.SetTimer(id, periodMs); }
    void KillTimer(unsigned id) override { m_timers.KillTimer(id); }
    void ShowWindow(bool visible) override;
    void AcceptFiles(bool accept) override { setAcceptDrops(accept); }
    void UpdateCommands() override;
    void SetTitle(const std::string& title) override;
    void SetPaneText(int pane, const std::string& text) override;
    void ResetView() override;
    void InvalidateView(bool erase) override;
    void ClearView() override;
    void FollowTheEnd(bool newLines) override;
    kltapp::Answer ShowMessage(unsigned stringId, kltapp::MsgIcon icon, kltapp::MsgButtons buttons,
                               const std::string& fileName = {},
                               const std::string& detail = {}) override;
    std::optional<std::string> PromptFileName(kltapp::FileDialogKind kind,
                                              const std::string& proposed) override;
    bool ChoosePort(const std::vector<EnumeratedPort>& ports, char* portName) override;
    int RunWaitDialog() override;
    void EndWaitDialog(int result) override;
    bool IsDialogUp() const override;
    void RunShellCommand(unsigned id) override;
    void Quit(int exitCode) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenu();
    void CreateToolBar();
    void CreateStatusBar();
    void RecalcLayout();
    // The edit commands: the find dialog, and a find from the selection with its outcome in
    // pane 0 (without a term yet, the dialog is shown instead).
    void OnEditFind();
    void FindNext(bool forward);

    CKLTView* m_pView = nullptr;
    CWindowTimers m_timers;
    bool m_bOuterSizeFitted = false;

    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pPane0 = nullptr;
    QLabel* m_pPane1 = nullptr;
    std::map<unsigned, QAction*> m_menuActions;
    std::map<unsigned, QAction*> m_toolBarActions;

    CMwaitDlg m_waitDlg;
    CFindDlg* m_pFindDlg = nullptr; // made when first asked for
    // Last: it calls back into everything above until it goes, first of all.
    std::unique_ptr<kltapp::CSession> m_pSession;
};
