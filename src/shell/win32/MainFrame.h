#pragma once

#include "core/app/AppShell.h"
#include "core/app/Session.h"
#include "shell/win32/Dialogs.h"
#include "shell/win32/FindDlg.h"
#include "shell/win32/Preview.h"
#include "shell/win32/View.h"

#include "shell/win32/WinApi.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a frame is made with: the session's settings and, for tests, the common file dialogs'
// stand-in (the path chosen, or nothing; empty: the real dialogs) and the default printer's
// stand-in for the print preview (its measures, or nothing: no printer; empty: the real one).
struct FrameOptions {
    kltapp::SessionSettings session;
    std::function<std::optional<std::string>(kltapp::FileDialogKind, const std::string& proposed)>
        fileDialog;
    std::function<std::optional<w32::PreviewPrinter>()> previewPrinter;
};

// The main window: the menu built from the command table, the labelled toolbar along the
// right edge, the two-pane status bar and the history view. It is the Win32 shell of the
// application's session, which it owns: the session decides, the window shows.
class CMainFrame : public kltapp::IAppShell {
public:
    static constexpr const wchar_t* CLASS_NAME = L"KLTMainFrame";
    // Posted tasks: lParam is a heap std::function<void()> that the window runs and frees.
    static constexpr UINT WM_RUN_TASK = WM_APP + 1;
    // WM_COPYDATA's dwData for a later start's request (the hand-over words, UTF-8 file name).
    static constexpr ULONG_PTR COPYDATA_HANDOVER = 0x4B4C5401;
    static constexpr int VIEW_ID = 0xE900;
    static constexpr int TOOLBAR_ID = 0xE800;
    static constexpr int STATUSBAR_ID = 0xE801;

    explicit CMainFrame(FrameOptions options = {});
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the hidden window, its bars and the view; the session's Start shows it.
    bool Create();

    HWND Handle() const { return m_hWnd; }
    HMENU Menu() const { return m_hMenu; }
    HWND ToolBar() const { return m_hToolBar; }
    HWND StatusBar() const { return m_hStatusBar; }
    CKLTView& View() { return m_view; }
    kltapp::CSession& Session() { return *m_pSession; }
    unsigned Dpi() const { return m_nDpi; }
    std::wstring GetPaneText(int pane) const;
    int ExitCode() const { return m_nExitCode; }
    HACCEL Accelerators() const { return m_hAccel; }
    w32::CFindDialog& FindDialog() { return m_findDialog; }
    // What the message loop asks before it translates and dispatches: a key of the command
    // table's becomes the frame's command, and the find dialog takes its own keys. Keys in a
    // modal window (a dialog, a message box) stay theirs. True: message is handled.
    bool PreTranslateMessage(MSG& message);

    // Comes forward (restored, over other windows), with a dialog that is up on top.
    void BringForward();

    // The shell's side of the session.
    void PostToUiThread(std::function<void()> task) override;
    void SetTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void ShowWindow(bool visible) override;
    void AcceptFiles(bool accept) override;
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
    bool IsDialogUp() const override { return m_nModal > 0; }
    void RunShellCommand(unsigned id) override;
    void Quit(int exitCode) override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateMenuBar();
    void CreateToolBar();
    void CreateStatusBar();
    void RecalcLayout();
    void OnFilePrintPreview();
    void OnEditFind();
    void FindNext(bool forward);
    void OnDropFiles(HDROP drop);
    bool OnCopyData(const COPYDATASTRUCT& data);
    LRESULT OnNotify(const NMHDR& header);
    // The owner of a modal window: the dialog up, else the frame.
    HWND Owner() const;
    // Runs a modal window and gives the frame its focus back afterwards.
    template <class Run> auto Modal(Run run);

    FrameOptions m_options;
    HWND m_hWnd = nullptr;
    // The window that posted tasks go to, read by other threads (the reception's reader).
    std::atomic<HWND> m_hTaskWindow{nullptr};
    HMENU m_hMenu = nullptr;
    HWND m_hToolBar = nullptr;
    HWND m_hStatusBar = nullptr;
    HIMAGELIST m_hImages = nullptr;
    HACCEL m_hAccel = nullptr;
    unsigned m_nDpi = 96;
    int m_nModal = 0;
    int m_nExitCode = 0;
    bool m_bAcceptFiles = false;
    std::wstring m_panes[2];
    std::vector<std::wstring> m_toolLabels;
    CKLTView m_view;
    w32::CWaitDialog m_waitDialog;
    w32::CFindDialog m_findDialog;
    // Last: it calls back into everything above until it goes, first of all.
    std::unique_ptr<kltapp::CSession> m_pSession;
};
