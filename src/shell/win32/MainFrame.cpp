/*
 * Builds the Win32 main window around the session it owns and forwards window messages to it.
 * Create registers the class once, makes the hidden frame sized for the DPI, then the menu,
 * accelerators, vertical toolbar, status bar and view, and lays them out. The session gets results
 * back through the IAppShell methods: status texts, enabling, timers, and dialogs run through
 * Modal, which counts open modal windows so PreTranslateMessage leaves their keys alone. Work from
 * other threads arrives as WM_RUN_TASK messages carrying heap std::function objects, which
 * WindowProc runs and frees, or frees unrun when the window goes.
 */
#include "shell/win32/MainFrame.h"

#include "core/app/HandOver.h"
#include "core/res/Commands.h"
#include "core/res/Strings.h"
#include "shell/win32/Accelerators.h"
#include "shell/win32/Print.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

#include <commctrl.h>
#include <shellapi.h>

#include <csignal>
#include <vector>

namespace {

// Sizes in units that w32::Scale turns into pixels for the current DPI.
constexpr int FRAME_WIDTH = 360;
constexpr int FRAME_HEIGHT = 480;
constexpr int IMAGE_SIZE = 16;
constexpr int STATUS_PANE1_WIDTH = 50;

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// The window's DPI where the system knows one per window (Windows 10), else the screen's.
unsigned WindowDpi(HWND hwnd) {
    // Looked up once per process; where user32 lacks the export, the pointer is null and the
    // screen's DPI is used.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        // A zero from GetDpiForWindow counts as no answer and falls through to the screen.
        if (const UINT dpi = getDpiForWindow(hwnd); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    // 96 stands in when the device gives no positive value.
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

} // namespace

// Relies on m_options being declared before m_pSession: the options exist first, then only their
// session settings are moved out, leaving fileDialog and previewPrinter in place.
CMainFrame::CMainFrame(FrameOptions options)
    : m_options(std::move(options)),
      m_pSession(std::make_unique<kltapp::CSession>(*this, std::move(m_options.session))) {}

// The session is reset before DestroyWindow, so the WM_RUN_TASK handler's session check skips
// tasks run while the window is torn down.
CMainFrame::~CMainFrame() {
    // The reader goes before the window it posts to; tasks still queued go with the window.
    m_pSession.reset();
    if (m_hWnd) {
        ::DestroyWindow(m_hWnd);
    }
    if (m_hImages) {
        ::ImageList_Destroy(m_hImages);
    }
    if (m_hAccel) {
        ::DestroyAcceleratorTable(m_hAccel);
    }
}

// While m_nModal is positive the frame takes no keys, so dialogs and message boxes keep Tab,
// Enter, Esc and shortcuts. Accelerators apply only to messages for the frame or its descendants;
// the find dialog is not one, so its keys reach its own PreTranslateMessage.
bool CMainFrame::PreTranslateMessage(MSG& message) {
    if (!m_hWnd || m_nModal > 0) {
        return false;
    }
    if (m_hAccel && (message.hwnd == m_hWnd || ::IsChild(m_hWnd, message.hwnd)) &&
        ::TranslateAcceleratorW(m_hWnd, m_hAccel, &message)) {
        return true;
    }
    return m_findDialog.PreTranslateMessage(message);
}

bool CMainFrame::Create() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A class already registered, by an earlier frame in the same process, is reused as it is.
    if (!::GetClassInfoExW(instance, CLASS_NAME, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_KLT));
        wc.hIconSm = static_cast<HICON>(
            ::LoadImageW(instance, MAKEINTRESOURCEW(IDI_KLT), IMAGE_ICON, 16, 16, 0));
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = CLASS_NAME;
        if (!::RegisterClassExW(&wc)) {
            return false;
        }
    }
    // No window exists yet, so this is the screen's DPI.
    m_nDpi = WindowDpi(nullptr);
    RECT area{0, 0, 0, 0};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int width = w32::Scale(FRAME_WIDTH, m_nDpi);
    const int height = w32::Scale(FRAME_HEIGHT, m_nDpi);
    const std::wstring title =
        w32::LoadText(res::AFX_IDS_UNTITLED) + L" - " + w32::LoadText(res::AFX_IDS_APP_TITLE);
    // The frame is centred in the work area, e.g. a 1920-pixel-wide area and a 400-pixel frame
    // give left = (1920 - 400) / 2 = 760. Without WS_VISIBLE the window stays hidden; this is
    // passed so WindowProc can bind the object in WM_NCCREATE.
    if (!::CreateWindowExW(0, CLASS_NAME, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           area.left + (area.right - area.left - width) / 2,
                           area.top + (area.bottom - area.top - height) / 2, width, height, nullptr,
                           nullptr, instance, this)) {
        return false;
    }
    // The monitor the window landed on may have a DPI of its own.
    if (const unsigned dpi = WindowDpi(m_hWnd); dpi != m_nDpi) {
        m_nDpi = dpi;
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w32::Scale(FRAME_WIDTH, dpi),
                       w32::Scale(FRAME_HEIGHT, dpi), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
    // Set only once creation succeeded; until then PostToUiThread deletes tasks instead of posting
    // them.
    m_hTaskWindow = m_hWnd;
    // The bars must exist before the view and RecalcLayout, which returns early without them;
    // UpdateCommands comes last because it needs the menu and the toolbar.
    CreateMenuBar();
    m_hAccel = w32::CreateCommandAccelerators();
    CreateToolBar();
    CreateStatusBar();
    if (!m_view.Create(m_hWnd, VIEW_ID, m_pSession->Document())) {
        return false;
    }
    m_view.SetDpi(m_nDpi);
    RecalcLayout();
    UpdateCommands();
    return true;
}

void CMainFrame::CreateMenuBar() {
    m_hMenu = ::CreateMenu();
    for (const res::Popup& popup : res::Menu()) {
        const HMENU items = ::CreatePopupMenu();
        for (const unsigned id : popup.items) {
            // Every other id must be found by res::FindCommand, since its result is dereferenced.
            if (id == res::SEPARATOR) {
                ::AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
            } else {
                ::AppendMenuW(items, MF_STRING, id,
                              w32::LoadText(res::FindCommand(id)->menuTextId).c_str());
            }
        }
        ::AppendMenuW(m_hMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(items),
                      w32::LoadText(popup.textId).c_str());
    }
    ::SetMenu(m_hWnd, m_hMenu);
}

// CCS_VERT with TBSTATE_WRAP on every button puts one button per row, so the toolbar becomes a
// column along the right edge.
void CMainFrame::CreateToolBar() {
    m_hToolBar = ::CreateWindowExW(
        0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_WRAPABLE | TBSTYLE_TOOLTIPS | CCS_NORESIZE |
            CCS_NOPARENTALIGN | CCS_NODIVIDER | CCS_VERT,
        0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(TOOLBAR_ID)),
        ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(m_hToolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Bitmap 310: the images side by side, magenta where they are transparent.
    m_hImages =
        ::ImageList_LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_TOOLBAR),
                               IMAGE_SIZE, 0, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ::SendMessageW(m_hToolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_hImages));

    // The labels live in a member because each button's iString points into them; reserving for
    // all toolbar entries stops a later push_back from reallocating and moving strings earlier
    // pointers refer to.
    std::vector<std::wstring>& labels = m_toolLabels;
    labels.clear();
    labels.reserve(res::ToolBar().size());
    std::vector<TBBUTTON> buttons;
    // Only real buttons advance the image index, so the bitmap's images follow the order of the
    // non-separator entries.
    int image = 0;
    for (const unsigned id : res::ToolBar()) {
        TBBUTTON button{};
        button.fsState = TBSTATE_WRAP;
        if (id == res::SEPARATOR) {
            button.fsStyle = BTNS_SEP;
        } else {
            labels.push_back(w32::LoadText(res::FindCommand(id)->buttonTextId));
            button.iBitmap = image++;
            button.idCommand = static_cast<int>(id);
            button.fsState |= TBSTATE_ENABLED;
            button.fsStyle = BTNS_BUTTON;
            button.iString = reinterpret_cast<INT_PTR>(labels.back().c_str());
        }
        buttons.push_back(button);
    }
    ::SendMessageW(m_hToolBar, TB_ADDBUTTONSW, buttons.size(),
                   reinterpret_cast<LPARAM>(buttons.data()));
    ::SendMessageW(m_hToolBar, TB_AUTOSIZE, 0, 0);
}

void CMainFrame::CreateStatusBar() {
    m_hStatusBar = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
                                     WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(STATUSBAR_ID)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    // Kept in m_panes and shown when RecalcLayout sends the pane texts.
    m_panes[0] = w32::LoadText(res::AFX_IDS_IDLEMESSAGE);
}

void CMainFrame::RecalcLayout() {
    // WM_SIZE arrives during CreateWindowExW, before the bars exist.
    if (!m_hWnd || !m_hStatusBar || !m_hToolBar) {
        return;
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::SendMessageW(m_hStatusBar, WM_SIZE, 0, 0);
    RECT status;
    ::GetWindowRect(m_hStatusBar, &status);
    const int statusHeight = status.bottom - status.top;
    // Pane 0 ends a scaled pane width short of the right edge, never below 0; -1 runs pane 1 to
    // the edge. A 400-pixel client with a 50-pixel scaled width ends pane 0 at 350.
    int parts[2] = {std::max<int>(client.right - w32::Scale(STATUS_PANE1_WIDTH, m_nDpi), 0), -1};
    ::SendMessageW(m_hStatusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    for (int pane = 0; pane < 2; ++pane) {
        ::SendMessageW(m_hStatusBar, SB_SETTEXTW, pane,
                       reinterpret_cast<LPARAM>(m_panes[pane].c_str()));
    }
    // The toolbar is as wide as its widest labelled button.
    int toolWidth = 0;
    // Item rectangles are relative to the toolbar, so the largest right edge is the width needed.
    const int count = static_cast<int>(::SendMessageW(m_hToolBar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        RECT item;
        if (::SendMessageW(m_hToolBar, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item))) {
            toolWidth = std::max<int>(toolWidth, item.right);
        }
    }
    // The toolbar and view share the height above the status bar; the view takes what is left of
    // the width.
    const int height = std::max<int>(client.bottom - statusHeight, 0);
    ::MoveWindow(m_hToolBar, std::max<int>(client.right - toolWidth, 0), 0, toolWidth, height,
                 TRUE);
    if (m_view.Handle()) {
        ::MoveWindow(m_view.Handle(), 0, 0, std::max<int>(client.right - toolWidth, 0), height,
                     TRUE);
    }
}

// Messages sent before WM_NCCREATE find no pointer in GWLP_USERDATA and go to DefWindowProcW.
LRESULT CALLBACK CMainFrame::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<CMainFrame*>(create->lpCreateParams)->m_hWnd = hwnd;
    }
    auto* frame = reinterpret_cast<CMainFrame*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (frame == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // Tasks still queued go with the window.
        frame->m_hTaskWindow = nullptr;
        // Wine's PeekMessage hands out WM_QUIT whatever the filter: it goes back for the loop.
        MSG pending;
        // Removes every queued task for this window and deletes its std::function, since nothing
        // will run it; a WM_QUIT met here is posted again and ends the draining.
        while (::PeekMessageW(&pending, hwnd, WM_RUN_TASK, WM_RUN_TASK, PM_REMOVE)) {
            if (pending.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(pending.wParam));
                break;
            }
            delete reinterpret_cast<std::function<void()>*>(pending.lParam);
        }
        // With the pointer cleared, the destructor does not call DestroyWindow a second time.
        frame->m_hWnd = nullptr;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return frame->OnMessage(message, wParam, lParam);
}

LRESULT CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_RUN_TASK: {
        // The unique_ptr frees the task whether or not it runs; an empty function or a missing
        // session skips only the call.
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lParam));
        if (m_pSession && *task) {
            (*task)();
        }
        return 0;
    }
    case WM_TIMER:
        if (m_pSession) {
            m_pSession->OnTimer(static_cast<unsigned>(wParam));
        }
        return 0;
    case WM_COMMAND:
        // lParam 0 means a menu item or accelerator; the toolbar sends its own handle. Commands
        // from other controls go to DefWindowProcW.
        if (lParam == 0 || reinterpret_cast<HWND>(lParam) == m_hToolBar) {
            if (m_pSession) {
                m_pSession->OnCommand(LOWORD(wParam));
            }
            return 0;
        }
        break;
    case WM_MENUSELECT: {
        const UINT flags = HIWORD(wParam);
        std::string prompt;
        // HIWORD 0xFFFF with no menu is how Windows reports the menu closing; popups and
        // separators leave the prompt empty.
        if (flags == 0xFFFF && lParam == 0) {
            prompt = res::LoadString(res::AFX_IDS_IDLEMESSAGE);
        } else if ((flags & (MF_POPUP | MF_SEPARATOR)) == 0) {
            prompt = res::PromptOf(LOWORD(wParam));
        }
        SetPaneText(0, prompt);
        return 0;
    }
    case WM_EXITMENULOOP:
        SetPaneText(0, res::LoadString(res::AFX_IDS_IDLEMESSAGE));
        return 0;
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_SIZE:
        RecalcLayout();
        return 0;
    // The frame passes the keyboard focus on to the view.
    case WM_SETFOCUS:
        if (m_view.Handle()) {
            ::SetFocus(m_view.Handle());
        }
        return 0;
    case 0x02E0: { // WM_DPICHANGED
        // The new DPI is in LOWORD(wParam); the frame takes the suggested rectangle, then the view
        // and the layout are redone for it.
        m_nDpi = LOWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        m_view.SetDpi(m_nDpi);
        RecalcLayout();
        return 0;
    }
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_COPYDATA:
        // The sender receives TRUE or FALSE as the SendMessage result.
        return OnCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // Windows ends the session: the reception stops, the port closes and an unsaved
        // history goes to the recovery file before the process is ended.
        if (wParam && m_pSession) {
            // Only when wParam says the session really ends.
            m_pSession->OnTerminationRequest(SIGTERM);
        }
        return 0;
    case WM_CLOSE:
        // The session may refuse, and the window then stays.
        if (m_pSession && m_pSession->QueryClose()) {
            ::DestroyWindow(m_hWnd);
        }
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(m_nExitCode);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CMainFrame::OnNotify(const NMHDR& header) {
    if (header.code == TBN_HOTITEMCHANGE && header.hwndFrom == m_hToolBar) {
        const auto& hot = reinterpret_cast<const NMTBHOTITEM&>(header);
        // Leaving the toolbar restores the idle text; a newly hot button shows its command's
        // prompt.
        SetPaneText(0, (hot.dwFlags & HICF_LEAVING) != 0
                           ? std::string(res::LoadString(res::AFX_IDS_IDLEMESSAGE))
                           : res::PromptOf(static_cast<unsigned>(hot.idNew)));
        return 0;
    }
    // idFrom carries the button's command id. The text is static so the pointer stays valid after
    // returning; each request overwrites the previous tip.
    if (header.code == TTN_GETDISPINFOW) {
        auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
        static std::wstring tip;
        tip = w32::Widen(res::ToolTipOf(static_cast<unsigned>(header.idFrom)));
        info.lpszText = tip.data();
        info.hinst = nullptr;
        return 0;
    }
    return 0;
}

void CMainFrame::OnDropFiles(HDROP drop) {
    std::vector<std::string> files;
    // Files are taken only when both the frame's flag and the session allow them.
    if (m_pSession && m_bAcceptFiles && m_pSession->AcceptsFiles()) {
        // Asked with index 0xFFFFFFFF, DragQueryFileW returns the number of files.
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // The first call gives the length without the terminator, so one is added; e.g. 8
            // characters get a 9-character buffer, then resized to the 8 copied.
            std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
            files.push_back(w32::Narrow(name));
        }
    }
    ::DragFinish(drop);
    if (files.empty()) {
        return;
    }
    ::SetForegroundWindow(m_hWnd);
    // The opens may ask questions; they run after the drop has completed.
    PostToUiThread([this, files = std::move(files)] { m_pSession->OpenDroppedFiles(files); });
}

bool CMainFrame::OnCopyData(const COPYDATASTRUCT& data) {
    // Requests with another tag, too large, or with a size but no data are refused with FALSE.
    if (data.dwData != COPYDATA_HANDOVER || data.cbData > kltapp::MAX_HANDOVER_REQUEST ||
        (data.cbData > 0 && data.lpData == nullptr)) {
        return false;
    }
    const std::optional<std::string> file = kltapp::DecodeHandOver(
        std::string_view(static_cast<const char*>(data.lpData), data.cbData));
    if (!file) {
        return false;
    }
    // An empty decoded name still brings the window forward but opens nothing.
    BringForward();
    // The sender waits for this answer: the open runs later.
    if (!file->empty()) {
        // The path is copied into the task, since the message's data is only valid during the
        // call.
        PostToUiThread([this, path = *file] { m_pSession->OpenWhenReady(path); });
    }
    return true;
}

void CMainFrame::BringForward() {
    // GetLastActivePopup brings a dialog that is up to the front instead of the frame beneath it.
    if (::IsIconic(m_hWnd)) {
        ::ShowWindow(m_hWnd, SW_RESTORE);
    }
    ::SetForegroundWindow(::GetLastActivePopup(m_hWnd));
}

std::wstring CMainFrame::GetPaneText(int pane) const {
    // Any pane other than 0 reads pane 1.
    return m_panes[pane == 0 ? 0 : 1];
}

HWND CMainFrame::Owner() const {
    const HWND popup = ::GetLastActivePopup(m_hWnd);
    // A disabled popup is itself waiting on a modal window, so the frame is used instead.
    return popup && ::IsWindowEnabled(popup) ? popup : m_hWnd;
}

// Count raises m_nModal for the call and lowers it on return, also by exception. Only the
// outermost of nested modal windows gives the frame its focus back, and only when the frame is
// visible.
template <class Run> auto CMainFrame::Modal(Run run) {
    struct Count {
        CMainFrame& frame;
        explicit Count(CMainFrame& f) : frame(f) { ++frame.m_nModal; }
        ~Count() {
            if (--frame.m_nModal == 0 && frame.m_hWnd && ::IsWindowVisible(frame.m_hWnd)) {
                // The window is active again with the keyboard focus in the view.
                ::SetActiveWindow(frame.m_hWnd);
                ::SetFocus(frame.m_view.Handle());
            }
        }
    } count(*this);
    return run(Owner());
}

// The session's calls.

void CMainFrame::PostToUiThread(std::function<void()> task) {
    // Callable from other threads: the atomic handle is read once. Posted, the message owns the
    // function; with no window or a failed post, the task is deleted unrun.
    auto* heap = new std::function<void()>(std::move(task));
    const HWND window = m_hTaskWindow;
    if (!window || !::PostMessageW(window, WM_RUN_TASK, 0, reinterpret_cast<LPARAM>(heap))) {
        delete heap;
    }
}

// Each tick arrives as WM_TIMER and goes to the session with this id.
void CMainFrame::SetTimer(unsigned id, unsigned periodMs) {
    ::SetTimer(m_hWnd, id, periodMs, nullptr);
}

void CMainFrame::KillTimer(unsigned id) {
    ::KillTimer(m_hWnd, id);
}

void CMainFrame::ShowWindow(bool visible) {
    // Showing a window that is already visible does nothing, and does not bring it forward.
    if (!visible) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    } else if (!::IsWindowVisible(m_hWnd)) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        ::UpdateWindow(m_hWnd);
        ::SetForegroundWindow(m_hWnd);
    }
}

void CMainFrame::AcceptFiles(bool accept) {
    m_bAcceptFiles = accept;
    ::DragAcceptFiles(m_hWnd, accept ? TRUE : FALSE);
}

void CMainFrame::UpdateCommands() {
    if (!m_pSession) {
        return;
    }
    // Each command of the table is asked of the session and set on the menu and the toolbar.
    for (const res::Command& command : res::Commands()) {
        const bool enabled = m_pSession->IsCommandEnabled(command.id);
        ::EnableMenuItem(m_hMenu, command.id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        if (m_hToolBar) {
            ::SendMessageW(m_hToolBar, TB_ENABLEBUTTON, command.id, MAKELONG(enabled ? 1 : 0, 0));
        }
    }
}

void CMainFrame::SetTitle(const std::string& title) {
    ::SetWindowTextW(m_hWnd, w32::Widen(title).c_str());
}

void CMainFrame::SetPaneText(int pane, const std::string& text) {
    const int index = pane == 0 ? 0 : 1;
    // Stored even without a status bar, so RecalcLayout shows it later.
    m_panes[index] = w32::Widen(text);
    if (m_hStatusBar) {
        ::SendMessageW(m_hStatusBar, SB_SETTEXTW, index,
                       reinterpret_cast<LPARAM>(m_panes[index].c_str()));
    }
}

void CMainFrame::ResetView() {
    m_view.OnInitialUpdate();
}

void CMainFrame::InvalidateView(bool) {
    m_view.Invalidate(); // never erased first: the view paints every pixel
}

void CMainFrame::ClearView() {
    m_view.ClearView();
}

void CMainFrame::FollowTheEnd(bool) {
    m_view.FollowTheEnd();
}

kltapp::Answer CMainFrame::ShowMessage(unsigned stringId, kltapp::MsgIcon icon,
                                       kltapp::MsgButtons buttons, const std::string& fileName,
                                       const std::string& detail) {
    const std::wstring text = w32::MessageText(stringId, fileName, detail);
    // The text is built before the modal call so the lambda only reads it.
    return Modal([&](HWND owner) { return w32::ShowMessageBox(owner, text, icon, buttons); });
}

std::optional<std::string> CMainFrame::PromptFileName(kltapp::FileDialogKind kind,
                                                      const std::string& proposed) {
    return Modal([&](HWND owner) {
        // A test-supplied dialog replaces the real one when set.
        return m_options.fileDialog ? m_options.fileDialog(kind, proposed)
                                    : w32::PromptFileName(owner, kind, proposed);
    });
}

bool CMainFrame::ChoosePort(const std::vector<EnumeratedPort>& ports, char* portName) {
    return Modal([&](HWND owner) { return w32::ChoosePort(owner, ports, portName); });
}

int CMainFrame::RunWaitDialog() {
    return Modal([&](HWND owner) { return m_waitDialog.Run(owner); });
}

void CMainFrame::EndWaitDialog(int result) {
    m_waitDialog.End(result);
}

void CMainFrame::RunShellCommand(unsigned id) {
    switch (id) {
    case res::ID_FILE_PRINT:
    case res::ID_FILE_PRINT_DIRECT:
        // Printing that returns false is reported with a message box after the modal window has
        // closed.
        if (!Modal(
                [this](HWND owner) { return w32::PrintHistory(owner, m_pSession->Document()); })) {
            ShowMessage(res::IDS_PRINT_FAILED, kltapp::MsgIcon::Exclamation,
                        kltapp::MsgButtons::Ok);
        }
        break;
    case res::ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        break;
    case res::ID_EDIT_COPY:
        m_view.Copy();
        break;
    case res::ID_EDIT_SELECT_ALL:
        m_view.SelectAll();
        break;
    case res::ID_EDIT_FIND:
        OnEditFind();
        break;
    case res::ID_EDIT_REPEAT:
    case res::ID_EDIT_FIND_PREVIOUS:
        FindNext(id == res::ID_EDIT_REPEAT);
        break;
    case res::ID_APP_EXIT:
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        break;
    case res::ID_APP_ABOUT:
        Modal([](HWND owner) {
            w32::ShowAbout(owner);
            return 0;
        });
        break;
    default:
        break;
    }
}

void CMainFrame::OnFilePrintPreview() {
    const std::optional<w32::PreviewPrinter> printer =
        m_options.previewPrinter ? m_options.previewPrinter() : w32::DefaultPreviewPrinter();
    if (!printer) {
        // Without a printer there is no paper to show, nor one to print on.
        ShowMessage(res::IDS_NO_PRINTER, kltapp::MsgIcon::Exclamation, kltapp::MsgButtons::Ok);
        return;
    }
    // True from the preview means the user chose to print; that goes through the session's
    // OnCommand like any print command.
    const bool print = Modal([&](HWND owner) {
        w32::CPrintPreview preview(m_pSession->Document(), *printer);
        return preview.Run(owner);
    });
    if (print) {
        m_pSession->OnCommand(res::ID_FILE_PRINT);
    }
}

void CMainFrame::OnEditFind() {
    m_findDialog.Open(
        m_hWnd,
        [this](const std::string& term, bool forward) {
            // The view's term is replaced only when the dialog's differs.
            if (term != m_view.FindTerm()) {
                m_view.SetFindTerm(term);
            }
            FindNext(forward);
        },
        // Closed, the dialog hands the keys back to the history, where Ctrl+C copies what was
        // found.
        [this] {
            ::SetActiveWindow(m_hWnd);
            ::SetFocus(m_view.Handle());
        });
}

void CMainFrame::FindNext(bool forward) {
    // Without a term, the command opens the find dialog instead of searching.
    if (!m_view.HasFindTerm()) {
        OnEditFind();
        return;
    }
    const CHistorySearch::Result result = m_view.FindNext(forward);
    SetPaneText(0, FindStatusText(result, m_view.FindTerm()));
}

void CMainFrame::Quit(int exitCode) {
    // WM_QUIT ends every modal loop (dialogs and message boxes pass it on) and then the app's.
    m_nExitCode = exitCode;
    ::PostQuitMessage(exitCode);
}
