#pragma once

#include "core/reception/PortTable.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What any GUI must offer the application core (CSession): a window with commands, a view of
// the history, message boxes, file and port dialogs, the wait dialog, timers and a UI thread.
// The core decides what happens and which text is shown; the shell only decides how it
// looks. Every function but PostToUiThread is called on the UI thread.
namespace kltapp {

enum class MsgIcon { Stop, Information, Exclamation, Question };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
// None: the box ended without an answer (the app was told to end meanwhile).
enum class Answer { None, Ok, Cancel, Yes, No };
enum class FileDialogKind { Open, SaveAs };

class IAppShell {
public:
    virtual ~IAppShell() = default;

    // Runs task on the UI thread, after everything posted before it; callable from any
    // thread. Tasks not yet run when the shell goes away are dropped.
    virtual void PostToUiThread(std::function<void()> task) = 0;
    // Timers by id: each fires CSession::OnTimer(id) every period until killed; setting one
    // that is set restarts its period; killing one that is not set is no error.
    virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;

    // The window: shown or hidden; whether files dropped on it are taken; the enabling of
    // its commands read anew from CSession::IsCommandEnabled; the caption; a status-bar pane
    // (0 the prompt, 1 the port). Texts are UTF-8.
    virtual void ShowWindow(bool visible) = 0;
    virtual void AcceptFiles(bool accept) = 0;
    virtual void UpdateCommands() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetPaneText(int pane, const std::string& text) = 0;

    // The history view: the document's lines were replaced (extent anew, back to the top);
    // repaint (erasing first or not); blank at once; keep the end in sight while text
    // arrives (newLines: the document has grown since the last call; without it a view
    // already showing the end needs no paint).
    virtual void ResetView() = 0;
    virtual void InvalidateView(bool erase) = 0;
    virtual void ClearView() = 0;
    virtual void FollowTheEnd(bool newLines) = 0;

    // A message box with string stringId (caption "KLT"), "%1" in it replaced by fileName
    // shown as the system shows file names. Returns once the user has answered.
    virtual Answer ShowMessage(unsigned stringId, MsgIcon icon, MsgButtons buttons,
                               const std::string& fileName = {}) = 0;
    // The open or save-as dialog; the chosen path (in the file system's encoding), or
    // nothing when the user cancelled. proposed: the name offered for saving.
    virtual std::optional<std::string> PromptFileName(FileDialogKind kind,
                                                      const std::string& proposed) = 0;
    // The port selection dialog over ports (never empty; names CP932): true when the user
    // chose one, whose name (at most 259 bytes and its terminator) it has written to
    // portName.
    virtual bool ChoosePort(const std::vector<EnumeratedPort>& ports, char* portName) = 0;
    // The wait dialog, modal: RunWaitDialog returns what EndWaitDialog was given, or 2 when
    // the user cancelled; posted tasks and timers keep running meanwhile.
    virtual int RunWaitDialog() = 0;
    virtual void EndWaitDialog(int result) = 0;
    // Whether a modal dialog or message box is up (a file handed over waits for it).
    virtual bool IsDialogUp() const = 0;

    // The commands whose whole work is the shell's: printing, the print preview, the About
    // box, and exit (closing the window, which asks CSession::QueryClose).
    virtual void RunShellCommand(unsigned id) = 0;
    // Leaves the event loop, and every nested one, with exitCode.
    virtual void Quit(int exitCode) = 0;
};

} // namespace kltapp
