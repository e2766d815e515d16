#pragma once

#include "shell/win32/WinApi.h"

#include <functional>
#include <string>

namespace w32 {

// The find dialog: modeless over the frame, a field for the term and the buttons to find the
// next match, the one before, and to close. The frame's message loop gives it its keys
// (IsDialogMessage) so that Tab, Enter and Esc work in it.
class CFindDialog {
public:
    // term in UTF-8; forward: the next match, else the one before.
    using FindHandler = std::function<void(const std::string& term, bool forward)>;

    CFindDialog() = default;
    ~CFindDialog();
    CFindDialog(const CFindDialog&) = delete;
    CFindDialog& operator=(const CFindDialog&) = delete;

    // Shows the dialog (made on first use) with the focus in its field, the term selected.
    // onClosed runs when the user closes it, to hand the keys back to the history.
    bool Open(HWND owner, FindHandler onFind, std::function<void()> onClosed);
    HWND Handle() const { return m_hWnd; }
    bool IsVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
    // Whether message was the dialog's and has been handled.
    bool PreTranslateMessage(MSG& message);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam);
    std::wstring Term() const;
    void EnableButtons();

    HWND m_hWnd = nullptr;
    FindHandler m_onFind;
    std::function<void()> m_onClosed;
};

} // namespace w32
