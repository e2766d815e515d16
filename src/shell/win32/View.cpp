/*
 * Shows the history's lines as fixed-width cells in a scrolling child window, with a text cursor,
 * mouse and keyboard selection, copying and search. Positions, sizes and scroll extents are kept
 * in layout units at 96 dpi and turned into device pixels by m_nDpi wherever the window is
 * touched. Clicks, keys and Select change the selection through CTextSelection and then run
 * SelectionChanged, which scrolls the caret into view, places the cursor and repaints.
 * ScrollToPosition clamps and moves the pixels, UpdateBars mirrors the position into the scroll
 * bars, and FollowTheEnd grows the extent as lines arrive and asks m_follower whether to scroll.
 * Draw paints the update area line by line, and DrawSelection marks the selected cells over it.
 */
#include "shell/win32/View.h"

#include "core/document/KLTDoc.h"
#include "shell/win32/CellText.h"
#include "shell/win32/Text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Clamps a 64-bit extent into 0 to INT_MAX, so it fits both a LONG and Scale's int.
LONG ToLong(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

} // namespace

// DestroyWindow ends in WM_NCDESTROY, where WindowProc clears m_hWnd and the window's pointer to
// this object.
CKLTView::~CKLTView() {
    if (m_hWnd) {
        ::DestroyWindow(m_hWnd);
    }
    if (m_hFont) {
        ::DeleteObject(m_hFont);
    }
}

bool CKLTView::Create(HWND parent, int id, CKLTDoc& document) {
    // The document and the selection are set before the window exists, because WindowProc forwards
    // the messages sent during CreateWindowExW to this object.
    m_pDocument = &document;
    m_pSelection = std::make_unique<histsel::CTextSelection>(document);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(instance, CLASS_NAME, &wc)) {
        wc.cbSize = sizeof wc;
        // Without CS_DBLCLKS no WM_LBUTTONDBLCLK arrives, so there would be no word selection by
        // double click and no line selection by third click.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)); // IDC_IBEAM
        wc.lpszClassName = CLASS_NAME;
        ::RegisterClassExW(&wc);
    }
    // this travels as the creation parameter and is stored at WM_NCCREATE. If the class failed to
    // register, CreateWindowExW fails and Create returns false.
    m_hWnd = ::CreateWindowExW(WS_EX_CLIENTEDGE, CLASS_NAME, L"",
                               WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
    return m_hWnd != nullptr;
}

void CKLTView::SetDpi(unsigned dpi) {
    // The font is dropped so that Draw creates it again at the new row height. The bars and the
    // caret are redone because their device sizes change while the layout positions stay.
    m_nDpi = dpi == 0 ? 96 : dpi;
    if (m_hFont) {
        ::DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    if (m_bHasCaret) {
        CreateTextCursor(); // a row high at the new scale
    }
    UpdateBars();
    Invalidate();
}

int CKLTView::CellWidth() const {
    return w32::Scale(viewgeom::CELL_WIDTH, m_nDpi);
}

int CKLTView::RowHeight() const {
    return w32::Scale(viewgeom::ROW_HEIGHT, m_nDpi);
}

LRESULT CALLBACK CKLTView::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE have no object yet and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<CKLTView*>(create->lpCreateParams)->m_hWnd = hwnd;
    }
    auto* view = reinterpret_cast<CKLTView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (view == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // The window is unhooked while its last message is handled, so no later message reaches the
    // object.
    if (message == WM_NCDESTROY) {
        view->m_hWnd = nullptr;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    return view->OnMessage(message, wParam, lParam);
}

LRESULT CKLTView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // WM_PAINT paints every pixel, the background where no text is
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(m_hWnd, &paint);
        Draw(dc, paint.rcPaint);
        ::EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_SIZE:
        UpdateBars();
        return 0;
    case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL: {
        // Only whole notches count. A delta of 120 is one notch and scrolls three lines up, which
        // is 48 layout units for lines of 16; a smaller delta scrolls nothing, and a negative
        // delta scrolls down.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        const std::int64_t step = std::max<std::int64_t>(m_sizes.line.cy, 1) * 3;
        ScrollToPosition(m_position.x, m_position.y - notches * step);
        return 0;
    }
    case WM_KEYDOWN:
        if (OnKeyDown(wParam)) {
            return 0;
        }
        break;
    case WM_LBUTTONDOWN: {
        ::SetFocus(m_hWnd);
        const POINT at = ToDocument(lParam);
        // A click soon after a double click, near the same point, selects the whole line. Any
        // other click starts a press, and the capture lets the drag go on outside the window.
        if (IsThirdClick(
                {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))})) {
            m_pSelection->SelectLineAt(at.y);
        } else {
            ::SetCapture(m_hWnd);
            m_pSelection->Press(at.x, at.y, (wParam & MK_SHIFT) != 0);
        }
        // Every click clears the double-click state, so a fourth click starts a new selection.
        m_bDoubleClicked = false;
        SelectionChanged();
        return 0;
    }
    case WM_MOUSEMOVE:
        // Only a drag that began in this window, with the button still held, moves the selection,
        // and only a real change scrolls and repaints.
        if ((wParam & MK_LBUTTON) && ::GetCapture() == m_hWnd) {
            const POINT at = ToDocument(lParam);
            const histsel::Selection before = m_pSelection->Get();
            m_pSelection->Drag(at.x, at.y);
            if (!(m_pSelection->Get() == before)) {
                SelectionChanged();
            }
        }
        return 0;
    case WM_LBUTTONUP:
        m_pSelection->Release();
        if (::GetCapture() == m_hWnd) {
            ::ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        const POINT at = ToDocument(lParam);
        m_pSelection->SelectWordAt(at.x, at.y);
        m_bDoubleClicked = true;
        // The point is kept in client pixels, with the message time, for IsThirdClick.
        m_doubleClickPoint = {static_cast<short>(LOWORD(lParam)),
                              static_cast<short>(HIWORD(lParam))};
        m_nDoubleClickTime = static_cast<DWORD>(::GetMessageTime());
        SelectionChanged();
        return 0;
    }
    case WM_SETFOCUS:
        CreateTextCursor();
        return 0;
    case WM_KILLFOCUS:
        if (m_bHasCaret) {
            m_bHasCaret = false;
            ::DestroyCaret();
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

POINT CKLTView::ToDocument(LPARAM point) const {
    // The cast through short keeps coordinates left of or above the window negative, as they
    // arrive while the mouse is captured. At 144 dpi, x 150 becomes 100 layout units, plus the
    // horizontal scroll position.
    const auto x = static_cast<std::int64_t>(static_cast<short>(LOWORD(point)));
    const auto y = static_cast<std::int64_t>(static_cast<short>(HIWORD(point)));
    return {static_cast<LONG>(x * 96 / m_nDpi + m_position.x),
            static_cast<LONG>(y * 96 / m_nDpi + m_position.y)};
}

bool CKLTView::IsThirdClick(POINT client) const {
    // The time wraps around after 49.7 days; the difference of two stays right.
    const DWORD since = static_cast<DWORD>(::GetMessageTime()) - m_nDoubleClickTime;
    // The click must fall within half the system's double-click rectangle in each direction: with
    // a width of 4, up to 2 pixels off still counts.
    return m_bDoubleClicked && since <= ::GetDoubleClickTime() &&
           std::abs(client.x - m_doubleClickPoint.x) <= ::GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
           std::abs(client.y - m_doubleClickPoint.y) <= ::GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

void CKLTView::CreateTextCursor() {
    if (m_bHasCaret) {
        ::DestroyCaret();
    }
    // As the Linux view draws it: two pixels wide (at 96 dpi), a row high.
    m_bHasCaret = ::CreateCaret(m_hWnd, nullptr, w32::Scale(2, m_nDpi), RowHeight()) != FALSE;
    if (m_bHasCaret) {
        PlaceTextCursor();
        ::ShowCaret(m_hWnd);
    }
}

void CKLTView::PlaceTextCursor() {
    if (!m_bHasCaret || !m_pSelection) {
        return;
    }
    const histsel::TextPos caret = m_pSelection->Get().caret;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const auto device = [this](std::int64_t layout) {
        // Layout units become device pixels in 64 bits, so lines far down do not overflow.
        return layout * static_cast<std::int64_t>(m_nDpi) / 96;
    };
    // Far outside the window it waits just beyond its edge, so no coordinate overflows.
    const std::int64_t x = device(
        viewgeom::TEXT_X +
        std::int64_t{viewgeom::CELL_WIDTH} * static_cast<std::int64_t>(caret.byte) - m_position.x);
    const std::int64_t y = device(viewgeom::LineTop(caret.line) - m_position.y);
    ::SetCaretPos(static_cast<int>(std::clamp<std::int64_t>(x, -CellWidth(), client.right + 1)),
                  static_cast<int>(std::clamp<std::int64_t>(y, -RowHeight(), client.bottom + 1)));
}

bool CKLTView::OnKeyDown(WPARAM key) {
    using histsel::Move;
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    Move move;
    switch (key) {
    case VK_LEFT:
        move = Move::CharLeft;
        break;
    case VK_RIGHT:
        move = Move::CharRight;
        break;
    case VK_UP:
        move = Move::LineUp;
        break;
    case VK_DOWN:
        move = Move::LineDown;
        break;
    case VK_PRIOR:
        move = Move::PageUp;
        break;
    case VK_NEXT:
        move = Move::PageDown;
        break;
    case VK_HOME:
        move = control ? Move::DocumentStart : Move::LineStart;
        break;
    case VK_END:
        move = control ? Move::DocumentEnd : Move::LineEnd;
        break;
    default:
        return false;
    }
    // Lines per page come from the client height in layout units; a window shorter than a row
    // still moves one line.
    const auto pageLines =
        static_cast<std::size_t>(std::max<LONG>(ClientSize().cy / viewgeom::ROW_HEIGHT, 1));
    m_pSelection->MoveCaret(move, ::GetKeyState(VK_SHIFT) < 0, pageLines);
    SelectionChanged();
    if (move == Move::DocumentEnd) {
        m_follower.Resume(); // the end is in sight again: follow it
    }
    return true;
}

void CKLTView::EnsureVisible(histsel::TextPos pos) {
    const SIZE client = ClientSize();
    const std::int64_t x = viewgeom::TEXT_X + std::int64_t{viewgeom::CELL_WIDTH} * pos.byte;
    const std::int64_t y = viewgeom::LineTop(pos.line);
    // The extent may lag the document until the next refresh; the cursor's line must fit.
    SyncExtent();
    std::int64_t left = m_position.x;
    std::int64_t top = m_position.y;
    if (x < left + viewgeom::CELL_WIDTH) {
        // A caret left of the first whole visible cell sends the view back to the left edge if the
        // caret fits in the first screen width, and otherwise centres it. On the right the 2 is
        // the caret's width: with a client 800 wide and x at 1200, x + 2 passes 800, so left
        // becomes 800.
        left = x < client.cx ? 0 : x - client.cx / 2;
    } else if (x + 2 > left + client.cx) {
        left = x - client.cx / 2;
    }
    // Vertically the view scrolls as little as it can, putting the line at the top when it is
    // above and at the bottom when it is below.
    if (y < top) {
        top = y;
    } else if (y + viewgeom::ROW_HEIGHT > top + client.cy) {
        top = y + viewgeom::ROW_HEIGHT - client.cy;
    }
    ScrollToPosition(left, top);
}

void CKLTView::SelectionChanged() {
    // The scroll comes first, so PlaceTextCursor works from the new position.
    EnsureVisible(m_pSelection->Get().caret);
    PlaceTextCursor();
    Invalidate();
}

void CKLTView::SelectAll() {
    m_pSelection->SelectAll();
    PlaceTextCursor();
    Invalidate(); // the cursor goes to the end, but the view stays where it is
}

void CKLTView::Select(histsel::TextPos begin, histsel::TextPos end) {
    m_pSelection->Select(begin, end);
    SelectionChanged();
}

bool CKLTView::Copy() {
    if (!m_pSelection || m_pSelection->Empty()) {
        return false;
    }
    // Lines are joined with CRLF, the line end of clipboard text.
    const std::wstring text = w32::Widen(m_pSelection->Text("\r\n"));
    // The bytes count the UTF-16 text plus its terminating null, which CF_UNICODETEXT needs.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) {
        return false;
    }
    std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
    ::GlobalUnlock(memory);
    if (!::OpenClipboard(m_hWnd)) {
        ::GlobalFree(memory);
        return false;
    }
    ::EmptyClipboard();
    // On success the clipboard owns the memory, which must not be freed here; on failure it still
    // belongs to this code.
    const bool placed = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!placed) {
        ::GlobalFree(memory);
    }
    ::CloseClipboard();
    return placed;
}

CHistorySearch::Result CKLTView::FindNext(bool forward) {
    // The search starts from the current selection, and a hit becomes the new selection, scrolled
    // into view.
    const CHistorySearch::Result result = m_search.Find(*m_pDocument, m_pSelection->Get(), forward);
    if (result.found) {
        Select(result.match.begin, result.match.End());
    }
    return result;
}

void CKLTView::OnScroll(int bar, int request) {
    const bool vertical = bar == SB_VERT;
    // Line and page steps are at least 1, so the scroll arrows move the view even before any sizes
    // are set.
    const std::int64_t line =
        std::max<std::int64_t>(vertical ? m_sizes.line.cy : m_sizes.line.cx, 1);
    const std::int64_t page =
        std::max<std::int64_t>(vertical ? m_sizes.page.cy : m_sizes.page.cx, 1);
    const POINT limit = GetScrollLimit();
    std::int64_t position = vertical ? m_position.y : m_position.x;
    switch (request) {
    case SB_LINEUP:
        position -= line;
        break;
    case SB_LINEDOWN:
        position += line;
        break;
    case SB_PAGEUP:
        position -= page;
        break;
    case SB_PAGEDOWN:
        position += page;
        break;
    case SB_TOP:
        position = 0;
        break;
    case SB_BOTTOM:
        position = vertical ? limit.y : limit.x;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(m_hWnd, bar, &info);
        // Thumb positions come in device pixels and go back to layout units: 300 at 144 dpi is
        // 200.
        position = static_cast<std::int64_t>(info.nTrackPos) * 96 / m_nDpi;
        break;
    }
    default:
        // Other requests, such as SB_ENDSCROLL, change nothing.
        return;
    }
    if (vertical) {
        ScrollToPosition(m_position.x, position);
    } else {
        ScrollToPosition(position, m_position.y);
    }
}

SIZE CKLTView::ClientSize() const {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) {
        ::GetClientRect(m_hWnd, &client);
    }
    // Returns layout units, and 0 by 0 while there is no window.
    return {static_cast<LONG>(static_cast<std::int64_t>(client.right) * 96 / m_nDpi),
            static_cast<LONG>(static_cast<std::int64_t>(client.bottom) * 96 / m_nDpi)};
}

POINT CKLTView::GetScrollLimit() const {
    const SIZE client = ClientSize();
    return {ToLong(viewgeom::ScrollLimit(m_sizes.total.cx, client.cx)),
            ToLong(viewgeom::ScrollLimit(m_sizes.total.cy, client.cy))};
}

void CKLTView::OnInitialUpdate() {
    // The position resets before the extent is set, so UpdateBars has nothing left to clamp.
    m_position = {0, 0};
    StartAfresh();
    if (m_pDocument) {
        SetScrollSizes(
            viewgeom::TotalSize(m_pDocument->GetMaxLength(), m_pDocument->GetLineCount()));
    }
    Invalidate();
}

void CKLTView::ClearView() {
    // The client is painted white at once and validated, so no pending paint draws the old lines.
    // The horizontal extent is kept.
    if (m_hWnd && ::IsWindowVisible(m_hWnd)) {
        // The caret is drawn inverted: out of the way while the fill goes over it.
        ::HideCaret(m_hWnd);
        const HDC dc = ::GetDC(m_hWnd);
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::ReleaseDC(m_hWnd, dc);
        ::ValidateRect(m_hWnd, nullptr);
        ::ShowCaret(m_hWnd);
    }
    StartAfresh();
    m_sizes.total.cy = 0;
    m_sizes.page.cy = 0;
    m_sizes.line.cy = 0;
    m_position.y = 0;
    UpdateBars();
}

void CKLTView::Invalidate() {
    // The extent is brought up to the document first, so the bars match what the paint will show.
    SyncExtent();
    if (m_hWnd) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CKLTView::SyncExtent() {
    if (!m_pDocument) {
        return;
    }
    const viewgeom::Size total =
        viewgeom::TotalSize(m_pDocument->GetMaxLength(), m_pDocument->GetLineCount());
    if (total != m_sizes.total) {
        SetScrollSizes(total);
    }
}

void CKLTView::InvalidateRows(std::int64_t top, std::int64_t bottom) {
    // An empty range, with top at or after bottom, invalidates nothing.
    if (!m_hWnd || top >= bottom) {
        return;
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const std::int64_t height = ClientSize().cy;
    // Each row is clamped to one beyond the window before scaling, so a row far away does not
    // overflow the int; a row 100 layout units below the position becomes 150 pixels at 144 dpi.
    const auto device = [&](std::int64_t y) {
        return w32::Scale(
            static_cast<int>(std::clamp<std::int64_t>(y - m_position.y, -1, height + 1)), m_nDpi);
    };
    // Rows are placed by rounding at a scale that is not a whole multiple: a pixel more.
    const int slack = m_nDpi % 96 == 0 ? 0 : 1;
    const RECT rows{0, device(top) - slack, client.right, device(bottom) + slack};
    ::InvalidateRect(m_hWnd, &rows, FALSE);
}

void CKLTView::MoveContents(POINT from) {
    if (!m_hWnd) {
        return;
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The shift runs from the old position to the new one, so scrolling down moves the pixels up:
    // going from y 0 to 20 at 96 dpi gives dy of -20.
    const std::int64_t dx =
        (std::int64_t{from.x} - m_position.x) * static_cast<std::int64_t>(m_nDpi) / 96;
    const std::int64_t dy =
        (std::int64_t{from.y} - m_position.y) * static_cast<std::int64_t>(m_nDpi) / 96;
    // Pixels move exactly only where every cell lands on whole pixels, and only pixels that
    // are up to date: a part still waiting to be painted would be moved stale.
    RECT pending;
    const bool movable = m_nDpi % 96 == 0 && std::abs(dx) < client.right &&
                         std::abs(dy) < client.bottom && !::GetUpdateRect(m_hWnd, &pending, FALSE);
    // ScrollWindowEx shifts the pixels and invalidates the strip it uncovers; otherwise the whole
    // client repaints.
    if (movable) {
        ::ScrollWindowEx(m_hWnd, static_cast<int>(dx), static_cast<int>(dy), nullptr, nullptr,
                         nullptr, nullptr, SW_INVALIDATE);
    } else {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CKLTView::CheckScrollBars(bool& hasHorzBar, bool& hasVertBar) const {
    const SIZE client = ClientSize();
    // A bar is needed only where the extent is larger than the client, both in layout units.
    hasHorzBar = m_sizes.total.cx > client.cx;
    hasVertBar = m_sizes.total.cy > client.cy;
}

void CKLTView::ScrollToPosition(std::int64_t x, std::int64_t y) {
    const POINT limit = GetScrollLimit();
    // The position is clamped to the scroll limit, and an unchanged position returns before
    // anything is moved or redrawn.
    const POINT position{static_cast<LONG>(std::clamp<std::int64_t>(x, 0, limit.x)),
                         static_cast<LONG>(std::clamp<std::int64_t>(y, 0, limit.y))};
    if (position.x == m_position.x && position.y == m_position.y) {
        return;
    }
    const POINT from = m_position;
    m_position = position;
    // The pixels first: the system moves the text cursor with them, then it is put in place.
    MoveContents(from);
    UpdateBars();
    // Scrolls made by FollowTheEnd are not reported to the follower; all others are, with the
    // current limit.
    if (!m_bFollowScrolling) {
        m_follower.OnMoved(m_position.y, GetScrollLimit().y);
    }
}

void CKLTView::FollowTheEnd() {
    if (!m_pDocument) {
        return;
    }
    const std::size_t lines = m_pDocument->GetLineCount();
    const viewgeom::Size extent = viewgeom::TotalSize(m_pDocument->GetMaxLength(), lines);
    if (extent != m_sizes.total) {
        // The scroll bar grows whether the view follows or not; it is drawn once, below,
        // with the position it scrolls to (drawing a bar is far dearer than setting it).
        m_sizes = viewgeom::DefaultScrollSizes(extent);
        UpdateBars(false);
    }
    const viewgeom::FollowStep step =
        m_follower.Refresh(m_nLinesFollowed, lines, m_position.y, ClientSize().cy);
    m_nLinesFollowed = lines;
    if (step.scroll) {
        m_bFollowScrolling = true;
        ScrollToPosition(m_position.x, step.y);
        m_bFollowScrolling = false;
    }
    UpdateBars();
    // The lines shown before are as they were: only the new ones are painted.
    InvalidateRows(step.newTop, step.newBottom);
}

void CKLTView::SetScrollSizes(viewgeom::Size total) {
    m_sizes = viewgeom::DefaultScrollSizes(total);
    UpdateBars();
}

void CKLTView::UpdateBars(bool redraw) {
    if (!m_hWnd || m_bInUpdateBars) {
        return;
    }
    // Showing or hiding a bar resizes the client, which comes back here.
    m_bInUpdateBars = true;
    const POINT before = m_position;
    // Two passes are needed because a bar shown or hidden in the first pass changes the client,
    // and the second pass sets the bars again for that size. In each pass the position shrinks
    // into the new limit.
    for (int pass = 0; pass < 2; ++pass) {
        const SIZE client = ClientSize();
        const POINT limit = GetScrollLimit();
        m_position.x = std::min(m_position.x, limit.x);
        m_position.y = std::min(m_position.y, limit.y);
        const auto set = [this, redraw](int bar, std::int64_t total, LONG clientSize,
                                        LONG position) {
            BarState& last = m_bars[bar == SB_VERT ? 1 : 0];
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMin = 0;
            // In device pixels, the range runs to total - 1 and the page is the client when the
            // extent is larger; otherwise both are 0, so the bar has nothing to scroll.
            info.nMax = total > clientSize ? w32::Scale(ToLong(total), m_nDpi) - 1 : 0;
            info.nPage = total > clientSize ? static_cast<UINT>(w32::Scale(clientSize, m_nDpi)) : 0;
            info.nPos = w32::Scale(position, m_nDpi);
            // Unchanged values skip SetScrollInfo, unless they were last set without drawing and a
            // redraw is now asked for.
            if (info.nMax == last.max && info.nPage == last.page && info.nPos == last.pos &&
                (!last.undrawn || !redraw)) {
                return;
            }
            last = {info.nMax, info.nPage, info.nPos, !redraw};
            ::SetScrollInfo(m_hWnd, bar, &info, redraw ? TRUE : FALSE);
        };
        set(SB_HORZ, m_sizes.total.cx, client.cx, m_position.x);
        set(SB_VERT, m_sizes.total.cy, client.cy, m_position.y);
    }
    m_bInUpdateBars = false;
    if (m_position.x != before.x || m_position.y != before.y) {
        // A larger window or a shorter extent moved the text: all of it is painted anew.
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    PlaceTextCursor(); // the text moved under it
}

void CKLTView::Draw(HDC dc, const RECT& update) {
    const auto white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    // The background, where no text cell goes: cut to update.
    const auto fill = [&](LONG left, LONG top, LONG right, LONG bottom) {
        const RECT rect{std::max(left, update.left), std::max(top, update.top),
                        std::min(right, update.right), std::min(bottom, update.bottom)};
        if (rect.left < rect.right && rect.top < rect.bottom) {
            ::FillRect(dc, &rect, white);
        }
    };
    if (!m_pDocument) {
        fill(update.left, update.top, update.right, update.bottom);
        return;
    }
    if (!m_hFont) {
        m_hFont = w32::CreateHistoryFont(RowHeight());
    }
    const HGDIOBJ oldFont = ::SelectObject(dc, m_hFont);
    const auto logical = [this](LONG device) {
        return static_cast<std::int64_t>(device) * 96 / m_nDpi;
    };
    // update.bottom + 1 and update.right + 1 include a row or cell that the edge only touches.
    // Pixels go back to layout units before the scroll position is added.
    const viewgeom::LineRange lines = viewgeom::LinesIntersecting(
        logical(update.top) + m_position.y, logical(update.bottom + 1) + m_position.y,
        m_pDocument->GetLineCount());
    const viewgeom::CellRange cells = viewgeom::CellsIntersecting(
        logical(update.left) + m_position.x, logical(update.right + 1) + m_position.x);
    const std::int64_t left =
        (std::int64_t{viewgeom::TEXT_X} - m_position.x) * static_cast<std::int64_t>(m_nDpi) / 96;
    LONG painted = update.top; // the rows above are done
    for (std::size_t i = lines.first; i < lines.last; ++i) {
        // Row tops are scaled one at a time, so at a scale that is not a whole multiple a pixel
        // can stay between rows or two rows can overlap.
        const int top = w32::Scale(static_cast<int>(viewgeom::LineTop(i) - m_position.y), m_nDpi);
        const int bottom = top + RowHeight();
        fill(update.left, painted, update.right, top); // a pixel that rounding left between rows
        const RECT box = w32::DrawCells(dc, left, top, m_pDocument->GetLine(i), CellWidth(),
                                        RowHeight(), cells.first, cells.last);
        // When the previous row's rounded bottom already covers this row's top pixel, the white
        // fill starts at painted, so no white goes over the text drawn there.
        const LONG rowTop = std::max<LONG>(top, painted);
        // DrawCells returns the box it painted: the row is filled white left and right of it, or
        // across the whole row when nothing was drawn.
        if (box.left < box.right) {
            fill(update.left, rowTop, box.left, bottom);
            fill(box.right, rowTop, update.right, bottom);
        } else {
            fill(update.left, rowTop, update.right, bottom);
        }
        DrawSelection(dc, update, i, left, top);
        painted = std::max<LONG>(painted, bottom);
    }
    // Below the last line, the rest of the update area is filled white.
    fill(update.left, painted, update.right, update.bottom);
    ::SelectObject(dc, oldFont);
}

void CKLTView::DrawSelection(HDC dc, const RECT& update, std::size_t line, std::int64_t left,
                             int top) {
    // A line with no selection, or a view with no selection object, draws nothing more.
    const auto selected = m_pSelection ? m_pSelection->OnLine(line) : std::nullopt;
    if (!selected) {
        return;
    }
    // from and to are the byte positions of the selected text on this line, and lineEnd tells
    // whether the line's end is selected too.
    const auto [from, to, lineEnd] = *selected;
    const std::size_t size = m_pDocument->GetLine(line).size();
    const std::int64_t cell = CellWidth();
    const auto cellRect = [&](std::size_t first, std::size_t last) {
        // Cells far outside the window are cut to it, so no coordinate overflows.
        const auto cut = [&](std::int64_t x) {
            return static_cast<LONG>(
                std::clamp<std::int64_t>(x, update.left - cell, update.right + cell));
        };
        // The rectangle of cells first up to last, one cell width apiece in device pixels,
        // measured from left.
        return RECT{cut(left + cell * static_cast<std::int64_t>(first)), top,
                    cut(left + cell * static_cast<std::int64_t>(last)), top + RowHeight()};
    };
    if (from < to) {
        // The text cells were just drawn opaque, so inverting them is right at every paint.
        RECT text{};
        const RECT cells = cellRect(from, to);
        if (::IntersectRect(&text, &cells, &update)) {
            ::InvertRect(dc, &text);
        }
    }
    if (lineEnd) {
        // The line end is one selected cell after the text; no text repaints it, so it is
        // filled, not inverted.
        RECT lineEnd{};
        const RECT cells = cellRect(size, size + 1);
        ::IntersectRect(&lineEnd, &cells, &update);
        ::FillRect(dc, &lineEnd, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
}
