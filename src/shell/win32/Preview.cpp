/*
 * Shows the history's pages as a printer would print them, in a dialog that runs its own message
 * loop over a disabled owner. DefaultPreviewPrinter or PreviewPrinterOf gathers the printer's
 * measures, and CPrintPreview keeps them with the document and the page shown. Run creates the
 * dialog from IDD_PREVIEW. DialogProc ties the dialog to the object, and OnInitDialog sizes it.
 * Keys and buttons go through ShowPage, which clamps the page, updates the label and buttons and
 * invalidates the sheet; the sheet's SheetProc paints through PaintSheet, which maps printer units
 * onto a scaled white sheet and calls the same DrawHistoryPage as printing. End stores the outcome
 * and wakes the loop, which then destroys the dialog.
 */
#include "shell/win32/Preview.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/win32/Print.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

#include <winspool.h>

#include <algorithm>
#include <string>
#include <vector>

namespace w32 {

namespace {

constexpr COLORREF DESK_GREY = RGB(128, 128, 128);
constexpr COLORREF SHADOW_GREY = RGB(64, 64, 64);
constexpr int SHEET_MARGIN = 12; // around the sheet, pixels at 96 dpi
// The shadow's offset to the right of and below the sheet, in device pixels; unlike the margin, it
// is not scaled by the DC's dots per inch.
constexpr int SHADOW = 3;

// "%1 / %2 ページ" with the page shown and the page count.
std::wstring PageLabel(int page, int pageCount) {
    // Each mark's first occurrence is replaced by its number, and 2 is a mark's length: for page 3
    // of 12, "%1" becomes "3" and "%2" becomes "12". A mark missing from the loaded text is
    // skipped, so the label still appears.
    std::wstring text = LoadText(res::IDS_PREVIEW_PAGE);
    for (const auto& [mark, value] : {std::pair{L"%1", page}, std::pair{L"%2", pageCount}}) {
        if (const std::size_t at = text.find(mark); at != std::wstring::npos) {
            text.replace(at, 2, std::to_wstring(value));
        }
    }
    return text;
}

} // namespace

// Works on any DC that answers GetDeviceCaps for a printer, whether an information context or a
// real printer DC. All values are in that printer's device units, so paper and printable share one
// scale with the metrics' offsets.
PreviewPrinter PreviewPrinterOf(HDC dc) {
    PreviewPrinter printer;
    printer.metrics = PrinterMetricsOf(dc);
    printer.paper = {::GetDeviceCaps(dc, PHYSICALWIDTH), ::GetDeviceCaps(dc, PHYSICALHEIGHT)};
    printer.printable = {::GetDeviceCaps(dc, HORZRES), ::GetDeviceCaps(dc, VERTRES)};
    return printer;
}

std::optional<PreviewPrinter> DefaultPreviewPrinter() {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    // The probing call above reports the name's length in characters, the terminator included, and
    // that sizes the buffer below; a size of 0 means there is no default printer.
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> name(size, L'\0');
    if (!::GetDefaultPrinterW(name.data(), &size)) {
        return std::nullopt;
    }
    // An information context: the printer's measures without starting a job.
    const HDC ic = ::CreateICW(L"WINSPOOL", name.data(), nullptr, nullptr);
    if (!ic) {
        return std::nullopt;
    }
    const PreviewPrinter printer = PreviewPrinterOf(ic);
    ::DeleteDC(ic);
    // The preview scales by the paper's size, and the page layout is computed from the dots per
    // inch, so a printer that reports zero or less for any of these gives no preview at all.
    if (printer.paper.cx <= 0 || printer.paper.cy <= 0 || printer.metrics.nLogPixelsX <= 0 ||
        printer.metrics.nLogPixelsY <= 0) {
        return std::nullopt;
    }
    return printer;
}

// The page count and the last page are fixed here, from the line count at construction. ShowPage
// keeps the page shown between 1 and m_nLastPage, so std::clamp there needs m_nLastPage to be at
// least 1.
CPrintPreview::CPrintPreview(const CKLTDoc& document, const PreviewPrinter& printer)
    : m_document(document), m_printer(printer),
      m_nPageCount(PrintPageCount(document.GetLineCount())),
      m_nLastPage(LastPrintablePage(m_nPageCount)) {}

bool CPrintPreview::Run(HWND owner) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The sheet class is registered once per process, and a later Run or a second preview finds it
    // and reuses it. SheetProc paints every pixel, so no background brush is set.
    if (!::GetClassInfoExW(instance, SHEET_CLASS_NAME, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = SheetProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        wc.lpszClassName = SHEET_CLASS_NAME;
        if (!::RegisterClassExW(&wc)) {
            return false;
        }
    }
    // Reset so the same object can run again, because an earlier End left m_bEnded true, which
    // would end the loop at once.
    m_bEnded = false;
    m_bPrint = false;
    m_nPage = 1;
    // A modeless dialog, run by the loop below, so the page keys can be taken before the dialog
    // manager sees them. DialogProc gets this through WM_INITDIALOG's lParam and sets m_hWnd
    // before CreateDialogParamW returns.
    m_hWnd = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PREVIEW), owner, DialogProc,
                                  reinterpret_cast<LPARAM>(this));
    if (!m_hWnd) {
        return false;
    }
    // Disabling the owner makes the preview modal: the main window refuses clicks while the loop
    // runs.
    if (owner) {
        ::EnableWindow(owner, FALSE);
    }
    ::ShowWindow(m_hWnd, SW_SHOW);
    MSG message;
    // m_bEnded is checked only after a message arrives; End posts WM_NULL so that this check comes
    // promptly.
    while (!m_bEnded) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The app ends: the quit goes on to the loop outside.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // GetMessageW returns -1 on error; the loop then stops, and Run returns false because End
        // never set m_bPrint.
        if (got < 0) {
            break;
        }
        // The page keys work wherever the focus is in the preview, also on a button.
        if (message.message == WM_KEYDOWN &&
            (message.hwnd == m_hWnd || ::IsChild(m_hWnd, message.hwnd)) && OnKey(message.wParam)) {
            continue;
        }
        if (!::IsDialogMessageW(m_hWnd, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // The owner is enabled first, so that it, not another program, becomes active.
    if (owner) {
        ::EnableWindow(owner, TRUE);
    }
    ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    // True only when End(true) ran from the print button; Esc, the close box, WM_QUIT or an error
    // give false.
    return m_bPrint;
}

INT_PTR CALLBACK CPrintPreview::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // m_hWnd is set here and not after CreateDialogParamW, because OnInitDialog uses it while
    // creation is still under way.
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* preview = reinterpret_cast<CPrintPreview*>(lParam);
        preview->m_hWnd = dialog;
        preview->OnInitDialog();
        return TRUE;
    }
    // Messages before WM_INITDIALOG find no pointer in DWLP_USER and return FALSE, which leaves
    // them to the dialog manager.
    auto* preview = reinterpret_cast<CPrintPreview*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    return preview ? preview->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CPrintPreview::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // A new dialog size changes the sheet's room; Layout stretches the sheet, and MoveWindow
    // repaints it at the new size.
    case WM_SIZE:
        Layout();
        return TRUE;
    case WM_KEYDOWN:
        return OnKey(wParam) ? TRUE : FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // The print button ends the preview with true and prints nothing itself.
        case IDC_PREVIEW_PRINT:
            End(true);
            return TRUE;
        case IDC_PREVIEW_PREVIOUS:
            ShowPage(m_nPage - 1);
            return TRUE;
        case IDC_PREVIEW_NEXT:
            ShowPage(m_nPage + 1);
            return TRUE;
        case IDCANCEL:
            End(false);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        End(false);
        return TRUE;
    default:
        return FALSE;
    }
}

void CPrintPreview::OnInitDialog() {
    ::SetWindowTextW(m_hWnd, LoadText(res::IDS_PREVIEW_TITLE).c_str());
    // Control ids are paired with the core's string ids, so every caption comes from the string
    // table.
    const std::pair<int, unsigned> texts[] = {{IDC_PREVIEW_PRINT, res::IDS_PREVIEW_PRINT},
                                              {IDC_PREVIEW_PREVIOUS, res::IDS_PREVIEW_PREVIOUS},
                                              {IDC_PREVIEW_NEXT, res::IDS_PREVIEW_NEXT},
                                              {IDCANCEL, res::IDS_PREVIEW_CLOSE}};
    for (const auto& [id, text] : texts) {
        ::SetDlgItemTextW(m_hWnd, id, LoadText(text).c_str());
    }
    // From here on, SheetProc finds the preview; a paint that comes earlier finds null and draws
    // no page.
    const HWND sheet = ::GetDlgItem(m_hWnd, IDC_PREVIEW_SHEET);
    ::SetWindowLongPtrW(sheet, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // Most of the screen's height, as wide as the paper's shape asks and the buttons need.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST),
                      &monitor);
    const RECT& work = monitor.rcWork;
    RECT window, label;
    ::GetWindowRect(m_hWnd, &window);
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_PREVIEW_PAGE), &label);
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    const int height = workHeight * 9 / 10;
    // At least 1, so MulDiv never divides by zero when the paper's size was not reported.
    const int paperWidth = std::max<int>(m_printer.paper.cx, 1);
    const int paperHeight = std::max<int>(m_printer.paper.cy, 1);
    // For a work area of 1920 by 1080 the height is 972, and a paper of 4960 by 7016 units gives
    // 972 × 4960 / 7016 = 687 pixels wide (MulDiv rounds). The label's right edge plus the margin
    // wins if it needs more, and the width never exceeds the work area.
    const int width = std::min<int>(std::max<int>(label.right - window.left + SHEET_MARGIN,
                                                  ::MulDiv(height, paperWidth, paperHeight)),
                                    workWidth);
    ::SetWindowPos(m_hWnd, nullptr, work.left + (workWidth - width) / 2,
                   work.top + (workHeight - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // Layout places the sheet under the buttons before the first page is drawn. ShowPage(1) also
    // sets which page buttons are enabled.
    Layout();
    ShowPage(1);
}

void CPrintPreview::Layout() {
    const HWND sheet = ::GetDlgItem(m_hWnd, IDC_PREVIEW_SHEET);
    if (!sheet) {
        return;
    }
    RECT client, button;
    ::GetClientRect(m_hWnd, &client);
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_PREVIEW_PRINT), &button);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&button), 2);
    // Below the buttons, as far from them as they are from the top.
    const int top = button.bottom + button.top;
    ::MoveWindow(sheet, 0, top, client.right, std::max<int>(client.bottom - top, 0), TRUE);
}

// Returns true for a key it acted on, which tells Run to skip dispatching it. PageUp on the first
// page, or PageDown on the last, is still taken, and ShowPage clamps it to the same page.
bool CPrintPreview::OnKey(WPARAM key) {
    switch (key) {
    case VK_PRIOR:
        ShowPage(m_nPage - 1);
        return true;
    case VK_NEXT:
        ShowPage(m_nPage + 1);
        return true;
    case VK_HOME:
        ShowPage(1);
        return true;
    case VK_END:
        ShowPage(m_nLastPage);
        return true;
    case VK_ESCAPE:
        End(false);
        return true;
    default:
        return false;
    }
}

void CPrintPreview::ShowPage(int page) {
    // From page 1, PageUp asks for page 0, and the clamp keeps the preview on page 1.
    m_nPage = std::clamp(page, 1, m_nLastPage);
    ::SetDlgItemTextW(m_hWnd, IDC_PREVIEW_PAGE, PageLabel(m_nPage, m_nPageCount).c_str());
    const HWND previous = ::GetDlgItem(m_hWnd, IDC_PREVIEW_PREVIOUS);
    const HWND next = ::GetDlgItem(m_hWnd, IDC_PREVIEW_NEXT);
    const bool hasPrevious = m_nPage > 1;
    const bool hasNext = m_nPage < m_nLastPage;
    // A button about to be disabled hands the focus on first, so the keys keep working.
    const HWND focus = ::GetFocus();
    if ((focus == previous && !hasPrevious) || (focus == next && !hasNext)) {
        // The focus goes to the other page button if that one stays enabled, and otherwise to the
        // print button. With lParam TRUE, WM_NEXTDLGCTL takes wParam as the window to focus.
        const HWND other = focus == previous && hasNext   ? next
                           : focus == next && hasPrevious ? previous
                                                          : ::GetDlgItem(m_hWnd, IDC_PREVIEW_PRINT);
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(other), TRUE);
    }
    ::EnableWindow(previous, hasPrevious ? TRUE : FALSE);
    ::EnableWindow(next, hasNext ? TRUE : FALSE);
    ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_PREVIEW_SHEET), nullptr, FALSE);
}

void CPrintPreview::End(bool print) {
    m_bPrint = print;
    m_bEnded = true;
    // Wakes the preview's loop, which then sees that it has ended.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

// Null until OnInitDialog stores the preview in GWLP_USERDATA; until then a paint only blits and
// draws no page.
LRESULT CALLBACK CPrintPreview::SheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* preview =
        reinterpret_cast<const CPrintPreview*>(::GetWindowLongPtrW(sheet, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(sheet, &paint);
        RECT client;
        ::GetClientRect(sheet, &client);
        // Drawn off screen and shown at once, so turning pages does not flicker.
        const HDC memory = ::CreateCompatibleDC(dc);
        // At least 1 by 1, so a sheet of zero height still gets a bitmap to select.
        const HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max<int>(client.right, 1),
                                                        std::max<int>(client.bottom, 1));
        const HGDIOBJ old = ::SelectObject(memory, bitmap);
        if (preview) {
            preview->PaintSheet(memory, client);
        }
        ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::EndPaint(sheet, &paint);
        return 0;
    }
    // WM_PRINTCLIENT draws straight into the DC it is given, at the window's client size, with no
    // bitmap in between.
    case WM_PRINTCLIENT:
        if (preview) {
            RECT client;
            ::GetClientRect(sheet, &client);
            preview->PaintSheet(reinterpret_cast<HDC>(wParam), client);
        }
        return 0;
    default:
        return ::DefWindowProcW(sheet, message, wParam, lParam);
    }
}

void CPrintPreview::PaintSheet(HDC dc, const RECT& client) const {
    const HBRUSH desk = ::CreateSolidBrush(DESK_GREY);
    ::FillRect(dc, &client, desk);
    ::DeleteObject(desk);
    // The margin follows the DC's dots per inch: 12 at 96 becomes MulDiv(12, 144, 96) = 18 at 144.
    const int margin = ::MulDiv(SHEET_MARGIN, ::GetDeviceCaps(dc, LOGPIXELSY), 96);
    const int roomWidth = client.right - client.left - 2 * margin;
    const int roomHeight = client.bottom - client.top - 2 * margin;
    const int paperWidth = m_printer.paper.cx;
    const int paperHeight = m_printer.paper.cy;
    // A window too small for the margins, or an unknown paper size, leaves only the grey desk.
    if (roomWidth <= 0 || roomHeight <= 0 || paperWidth <= 0 || paperHeight <= 0) {
        return;
    }
    // The whole sheet in the room, in the paper's shape.
    int sheetWidth = roomWidth;
    // The sheet is fitted by width first, then by height. A room of 600 by 800 with paper 4960 by
    // 7016 gives 849 high, which is too tall, so the sheet becomes 800 high and 800 × 4960 / 7016
    // = 566 wide.
    int sheetHeight = ::MulDiv(roomWidth, paperHeight, paperWidth);
    if (sheetHeight > roomHeight) {
        sheetHeight = roomHeight;
        sheetWidth = ::MulDiv(roomHeight, paperWidth, paperHeight);
    }
    if (sheetWidth <= 0 || sheetHeight <= 0) {
        return;
    }
    // Centred in the whole client, margins included, so any leftover room splits equally on both
    // sides.
    const int left = client.left + (client.right - client.left - sheetWidth) / 2;
    const int top = client.top + (client.bottom - client.top - sheetHeight) / 2;
    // The shadow is filled before the paper, which then covers it except for strips of 3 pixels on
    // the right and at the bottom.
    const RECT shadow{left + SHADOW, top + SHADOW, left + sheetWidth + SHADOW,
                      top + sheetHeight + SHADOW};
    const HBRUSH shadowBrush = ::CreateSolidBrush(SHADOW_GREY);
    ::FillRect(dc, &shadow, shadowBrush);
    ::DeleteObject(shadowBrush);
    const RECT paper{left, top, left + sheetWidth, top + sheetHeight};
    ::FillRect(dc, &paper, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

    // The printer's device units onto the sheet: its origin, the printable area's corner, lies
    // the physical offsets inside the paper's edge. What the printer cannot reach stays blank.
    const int saved = ::SaveDC(dc);
    ::SetMapMode(dc, MM_ANISOTROPIC);
    ::SetWindowExtEx(dc, paperWidth, paperHeight, nullptr);
    ::SetViewportExtEx(dc, sheetWidth, sheetHeight, nullptr);
    ::SetWindowOrgEx(dc, -m_printer.metrics.nPhysicalOffsetX, -m_printer.metrics.nPhysicalOffsetY,
                     nullptr);
    ::SetViewportOrgEx(dc, left, top, nullptr);
    ::IntersectClipRect(dc, 0, 0, m_printer.printable.cx, m_printer.printable.cy);
    // Drawn in printer units, logical x lands at left + (x + offsetX) × sheetWidth / paperWidth.
    // With an offset of 100 on a sheet 566 pixels wide for 4960 units, logical 0 lies about 11
    // pixels inside the sheet's edge. printable.cx is the same right edge that PrintHistoryPages
    // takes from HORZRES, so lines are cut where the paper cuts them. RestoreDC then drops both
    // the mapping and the clip.
    DrawHistoryPage(dc, m_document, m_nPage, m_nPageCount, m_printer.metrics,
                    m_printer.printable.cx);
    ::RestoreDC(dc, saved);
}

} // namespace w32
