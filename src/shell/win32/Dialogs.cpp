/*
 * Builds the app's Win32 dialogs from string resources. These are message text with %1 and %2
 * substitution, message boxes, open and save dialogs filtered by the document template's
 * extension, and three modal dialog boxes. The port dialog gets a PortDialogState through
 * DialogBoxParamW's lParam and keeps it in DWLP_USER. It fills a report list from the table
 * FillPortTable builds and, on OK, copies the chosen entry's name into the caller's buffer. The
 * wait dialog records its window on WM_INITDIALOG, so End can close it while Run is blocked inside
 * DialogBoxParamW.
 */
#include "shell/win32/Dialogs.h"

#include "core/res/Strings.h"
#include "core/text/Cp932Utf8.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>

namespace w32 {

namespace {

// Names of files are shown with the system's separators.
std::wstring DisplayPath(const std::string& path) {
    // For example, "dir/a.klt" is shown as "dir\a.klt".
    std::wstring wide = Widen(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

// Port texts arrive in CP932 and become UTF-8 before being widened.
std::wstring Cp932Text(const char* text) {
    return Widen(cp932::ToUtf8(text));
}

} // namespace

std::wstring MessageText(unsigned stringId, const std::string& fileName,
                         const std::string& detail) {
    const std::wstring pattern = LoadText(stringId);
    std::wstring text;
    // A % not followed by 1 or 2, or at the very end, is copied as it is, so "50%" and "%3" stay
    // unchanged.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == L'1' || pattern[i + 1] == L'2')) {
            text += pattern[i + 1] == L'1' ? DisplayPath(fileName) : Widen(detail);
            // Skips the digit just replaced.
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

kltapp::Answer ShowMessageBox(HWND owner, const std::wstring& text, kltapp::MsgIcon icon,
                              kltapp::MsgButtons buttons) {
    // MB_TASKMODAL disables the thread's top-level windows even when owner is null.
    UINT flags = MB_TASKMODAL;
    switch (icon) {
    case kltapp::MsgIcon::Stop:
        flags |= MB_ICONSTOP;
        break;
    case kltapp::MsgIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case kltapp::MsgIcon::Exclamation:
        flags |= MB_ICONEXCLAMATION;
        break;
    case kltapp::MsgIcon::Question:
        flags |= MB_ICONQUESTION;
        break;
    }
    switch (buttons) {
    case kltapp::MsgButtons::Ok:
        flags |= MB_OK;
        break;
    case kltapp::MsgButtons::YesNo:
        flags |= MB_YESNO;
        break;
    case kltapp::MsgButtons::YesNoCancel:
        flags |= MB_YESNOCANCEL;
        break;
    }
    const std::wstring caption = LoadText(res::AFX_IDS_APP_TITLE);
    // Any other result, such as 0 when the box could not be shown, maps to None.
    switch (::MessageBoxW(owner, text.c_str(), caption.c_str(), flags)) {
    case IDOK:
        return kltapp::Answer::Ok;
    case IDCANCEL:
        return kltapp::Answer::Cancel;
    case IDYES:
        return kltapp::Answer::Yes;
    case IDNO:
        return kltapp::Answer::No;
    default:
        return kltapp::Answer::None;
    }
}

std::optional<std::string> PromptFileName(HWND owner, kltapp::FileDialogKind kind,
                                          const std::string& proposed) {
    // The document template's string: "window\ndoc\nnew\nfilter name\nextension\n...".
    const std::wstring fields = LoadText(res::IDR_MAINFRAME);
    std::vector<std::wstring> field;
    // Splits at every newline. The last piece runs to the end because substr clamps an npos
    // length, so "a\nb" gives two fields and an empty string gives one empty field.
    for (std::size_t start = 0;;) {
        const std::size_t end = fields.find(L'\n', start);
        field.push_back(fields.substr(start, end - start));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    // Missing fields leave the filter name or extension empty. With extension ".klt", the pattern
    // is "*.klt" and the default extension is "klt", since lpstrDefExt below skips the first
    // character.
    const std::wstring filterName = field.size() > 3 ? field[3] : L"";
    const std::wstring extension = field.size() > 4 ? field[4] : L"";
    // The filter is pairs of display name and pattern, each ended by a NUL, with an extra NUL
    // ending the list. The NULs are appended as characters, so the std::wstring keeps them.
    std::wstring filter = filterName + L'\0' + L'*' + extension + L'\0' +
                          LoadText(res::AFX_IDS_ALLFILTER) + L'\0' + L"*.*" + L'\0' + L'\0';
    const std::wstring title = LoadText(
        kind == kltapp::FileDialogKind::Open ? res::AFX_IDS_OPENFILE : res::AFX_IDS_SAVEFILE);

    // The buffer holds 32768 wide characters, and the proposed name is cut so a terminator always
    // fits.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring initial = DisplayPath(proposed);
    std::copy_n(initial.begin(), std::min(initial.size(), file.size() - 1), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str() + 1;
    // OFN_NOCHANGEDIR keeps the dialog from leaving the process's current directory changed.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    BOOL chosen = FALSE;
    if (kind == kltapp::FileDialogKind::Open) {
        dialog.Flags |= OFN_FILEMUSTEXIST;
        chosen = ::GetOpenFileNameW(&dialog);
    } else {
        dialog.Flags |= OFN_OVERWRITEPROMPT;
        chosen = ::GetSaveFileNameW(&dialog);
    }
    if (!chosen) {
        return std::nullopt;
    }
    // The chosen UTF-16 path is narrowed for callers.
    return Narrow(file.data());
}

namespace {

// FillPortList and PortDialogProc share this state through DWLP_USER. count is the number of valid
// rows in table. portName is the caller's buffer, read for the preselection and written on OK.
struct PortDialogState {
    std::vector<COMPORT_ENTRY> table;
    int count = 0;
    char* portName = nullptr;
};

void FillPortList(HWND dialog, PortDialogState& state) {
    const HWND list = ::GetDlgItem(dialog, IDC_PORT_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const unsigned headings[] = {res::IDS_PORT_COLUMN_NAME, res::IDS_PORT_COLUMN_DESCRIPTION};
    for (int column = 0; column < 2; ++column) {
        std::wstring heading = LoadText(headings[column]);
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        info.fmt = LVCFMT_LEFT;
        info.pszText = heading.data();
        info.iSubItem = column;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    }
    // Row 0 is selected when the caller's name is empty or matches no entry.
    int current = 0;
    for (int row = 0; row < state.count; ++row) {
        const COMPORT_ENTRY& entry = state.table[row];
        std::wstring name = Cp932Text(entry.szPortName);
        std::wstring description = Cp932Text(entry.szDescription);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = name.data();
        item.lParam = row;
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The same item struct is reused for column 1. LVM_SETITEMTEXTW takes the row in wParam.
        item.mask = LVIF_TEXT;
        item.iSubItem = 1;
        item.pszText = description.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        if (state.portName[0] != '\0' && std::strcmp(entry.szPortName, state.portName) == 0) {
            current = row;
        }
    }
    // Each column as wide as the wider of its heading and its widest entry.
    for (int column = 0; column < 2; ++column) {
        ListView_SetColumnWidth(list, column, LVSCW_AUTOSIZE_USEHEADER);
    }
    ListView_SetItemState(list, current, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, current, FALSE);
}

INT_PTR CALLBACK PortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // lParam is the PortDialogState given to DialogBoxParamW. Keeping it in DWLP_USER lets
    // WM_COMMAND find it later.
    case WM_INITDIALOG: {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto& state = *reinterpret_cast<PortDialogState*>(lParam);
        ::SetWindowTextW(dialog, LoadText(res::AFX_IDS_APP_TITLE).c_str());
        ::SetDlgItemTextW(dialog, IDOK, LoadText(res::IDS_OK).c_str());
        ::SetDlgItemTextW(dialog, IDCANCEL, LoadText(res::IDS_CANCEL).c_str());
        FillPortList(dialog, state);
        ::SetFocus(::GetDlgItem(dialog, IDC_PORT_LIST));
        // Returns FALSE because focus was already put on the list. TRUE would let the dialog
        // manager move it.
        return FALSE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A double-click posts OK, so it takes the same path as the button, which reads the
        // selection.
        if (header->idFrom == IDC_PORT_LIST && header->code == NM_DBLCLK) {
            ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto& state =
                *reinterpret_cast<PortDialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
            const HWND list = ::GetDlgItem(dialog, IDC_PORT_LIST);
            const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
            // With no valid selection the dialog stays open, and TRUE marks the command handled.
            if (selected < 0 || selected >= state.count) {
                return TRUE;
            }
            // The table's bytes, not the list's text, so the name stays exactly as enumerated.
            const char* name = state.table[selected].szPortName;
            // strnlen bounds the copy even when a table entry has no terminator within 258 bytes.
            const std::size_t length = strnlen(name, 258);
            std::memcpy(state.portName, name, length);
            state.portName[length] = '\0';
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        ::SetWindowTextW(dialog, LoadText(res::IDS_ABOUT_TITLE).c_str());
        ::SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, LoadText(res::IDS_ABOUT_VERSION).c_str());
        ::SetDlgItemTextW(dialog, IDC_ABOUT_NOTICE, LoadText(res::IDS_ABOUT_NOTICE).c_str());
        ::SetDlgItemTextW(dialog, IDOK, LoadText(res::IDS_OK).c_str());
        // TRUE lets the dialog manager focus its default control.
        return TRUE;
    case WM_COMMAND:
        // OK, Escape and the close box all end the box, returning the id pressed.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool ChoosePort(HWND owner, const std::vector<EnumeratedPort>& ports, char* portName) {
    PortDialogState state;
    // The table is sized before FillPortTable writes into it. Its return value is the number of
    // rows the list shows.
    state.table.resize(MAX_COM_PORTS);
    state.count = FillPortTable(ports, state.table.data(), MAX_COM_PORTS);
    state.portName = portName;
    // With no ports, nothing is shown and portName keeps its old contents.
    if (state.count == 0) {
        return false;
    }
    // A dialog that cannot be created returns -1, which is not IDOK, so it counts the same as a
    // cancel.
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COMSELECT), owner,
                             PortDialogProc, reinterpret_cast<LPARAM>(&state)) == IDOK;
}

void ShowAbout(HWND owner) {
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, AboutProc,
                      0);
}

int CWaitDialog::Run(HWND owner) {
    const INT_PTR result =
        ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MWAIT), owner,
                          DialogProc, reinterpret_cast<LPARAM>(this));
    // Run returns only once the dialog is gone, so clearing the handle makes a later End do
    // nothing.
    m_hWnd = nullptr;
    // The -1 from a failed DialogBoxParamW maps to 2, the same as Cancel. An End(1) returns 1.
    return result < 0 ? 2 : static_cast<int>(result);
}

void CWaitDialog::End(int result) {
    if (m_hWnd) {
        ::EndDialog(m_hWnd, result);
    }
}

INT_PTR CALLBACK CWaitDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // The handle is only known from here on, which is why an End before the dialog exists is
        // dropped.
        reinterpret_cast<CWaitDialog*>(lParam)->m_hWnd = dialog;
        ::SetWindowTextW(dialog, LoadText(res::AFX_IDS_APP_TITLE).c_str());
        ::SetDlgItemTextW(dialog, IDC_WAIT_PROMPT, LoadText(res::IDS_WAIT_PROMPT).c_str());
        ::SetDlgItemTextW(dialog, IDCANCEL, LoadText(res::IDS_CANCEL).c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace w32
