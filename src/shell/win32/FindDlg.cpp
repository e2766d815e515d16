/*
 * Runs a modeless find box that lives across uses. Open creates it once and afterwards only
 * re-shows it, selecting the field's whole text. Close only hides it. The window procedure keeps
 * the object in DWLP_USER and forwards commands to OnMessage. OnMessage calls the find handler
 * with the narrowed term and a forward flag, or calls the closed handler. The owner's message loop
 * has to offer messages to PreTranslateMessage so that keyboard navigation inside the box works.
 */
#include "shell/win32/FindDlg.h"

#include "core/res/Strings.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

namespace w32 {

// Destroying the window with the object keeps DWLP_USER from outliving it.
CFindDialog::~CFindDialog() {
    if (m_hWnd) {
        ::DestroyWindow(m_hWnd);
    }
}

bool CFindDialog::Open(HWND owner, FindHandler onFind, std::function<void()> onClosed) {
    // The handlers are replaced on every Open, even when the window already exists.
    m_onFind = std::move(onFind);
    m_onClosed = std::move(onClosed);
    if (!m_hWnd) {
        ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FIND), owner,
                             DialogProc, reinterpret_cast<LPARAM>(this));
        // m_hWnd is set inside WM_INITDIALOG, during CreateDialogParamW, so it is still null only
        // when creation failed.
        if (!m_hWnd) {
            return false;
        }
    }
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetActiveWindow(m_hWnd);
    const HWND field = ::GetDlgItem(m_hWnd, IDC_FIND_TEXT);
    ::SetFocus(field);
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    return true;
}

bool CFindDialog::PreTranslateMessage(MSG& message) {
    return m_hWnd && ::IsDialogMessageW(m_hWnd, &message);
}

INT_PTR CALLBACK CFindDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CFindDialog*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        ::SetWindowTextW(dialog, LoadText(res::IDS_FIND_TITLE).c_str());
        ::SetDlgItemTextW(dialog, IDC_FIND_LABEL, LoadText(res::IDS_FIND_LABEL).c_str());
        ::SetDlgItemTextW(dialog, IDC_FIND_NEXT, LoadText(res::IDS_FIND_NEXT).c_str());
        ::SetDlgItemTextW(dialog, IDC_FIND_PREVIOUS, LoadText(res::IDS_FIND_PREVIOUS).c_str());
        ::SetDlgItemTextW(dialog, IDCANCEL, LoadText(res::IDS_FIND_CLOSE).c_str());
        self->EnableButtons();
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG find no pointer yet and get default handling.
    auto* self = reinterpret_cast<CFindDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) {
        return FALSE;
    }
    // WM_NCDESTROY is a window's last message. Clearing m_hWnd here makes the next Open create a
    // new window and the destructor skip DestroyWindow.
    if (message == WM_NCDESTROY) {
        self->m_hWnd = nullptr;
        return FALSE;
    }
    return self->OnMessage(message, wParam);
}

INT_PTR CFindDialog::OnMessage(UINT message, WPARAM wParam) {
    if (message != WM_COMMAND) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
    case IDC_FIND_TEXT:
        if (HIWORD(wParam) == EN_CHANGE) {
            EnableButtons();
        }
        return TRUE;
    case IDOK: // Enter in the field
    case IDC_FIND_NEXT:
    case IDC_FIND_PREVIOUS:
        // An empty term does nothing. Enter and Next search forward, and Previous searches
        // backward.
        if (const std::wstring term = Term(); !term.empty() && m_onFind) {
            m_onFind(Narrow(term), LOWORD(wParam) != IDC_FIND_PREVIOUS);
        }
        return TRUE;
    case IDCANCEL:
        ::ShowWindow(m_hWnd, SW_HIDE);
        if (m_onClosed) {
            m_onClosed();
        }
        return TRUE;
    default:
        return FALSE;
    }
}

std::wstring CFindDialog::Term() const {
    const HWND field = ::GetDlgItem(m_hWnd, IDC_FIND_TEXT);
    // The buffer has room for the length plus the terminator. The string is then cut to the count
    // GetWindowTextW actually copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CFindDialog::EnableButtons() {
    // Both search buttons are disabled while the field is empty, matching the empty-term check in
    // OnMessage.
    const bool any = ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_FIND_TEXT)) > 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_FIND_NEXT), any);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_FIND_PREVIOUS), any);
}

} // namespace w32
