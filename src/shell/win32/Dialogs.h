#pragma once

#include "core/app/AppShell.h"
#include "core/reception/PortTable.h"

#include "shell/win32/WinApi.h"

#include <optional>
#include <string>
#include <vector>

// The app's dialogs on Win32: message boxes by string id, the common file dialogs, the port
// dialog, the wait dialog and the About box. Each runs modal over owner.
namespace w32 {

// The text of string stringId with "%1" as fileName (shown as the system shows file names)
// and "%2" as detail, replaced in one pass so that a "%2" inside a file name stays.
std::wstring MessageText(unsigned stringId, const std::string& fileName, const std::string& detail);

kltapp::Answer ShowMessageBox(HWND owner, const std::wstring& text, kltapp::MsgIcon icon,
                              kltapp::MsgButtons buttons);

std::optional<std::string> PromptFileName(HWND owner, kltapp::FileDialogKind kind,
                                          const std::string& proposed);

// Dialog 130: the ports in a report list (1002), the port chosen before selected. True with
// the chosen port's name (CP932, at most 258 bytes and the terminator) in portName.
bool ChoosePort(HWND owner, const std::vector<EnumeratedPort>& ports, char* portName);

void ShowAbout(HWND owner);

// The wait dialog: modal, ended by End (from a task or timer run meanwhile) or by the user
// (then 2, as Cancel). An End before Run is forgotten.
class CWaitDialog {
public:
    int Run(HWND owner);
    void End(int result);
    HWND Handle() const { return m_hWnd; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
};

} // namespace w32
