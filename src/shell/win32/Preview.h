#pragma once

#include "core/layout/PageLayout.h"
#include "shell/win32/WinApi.h"

#include <optional>

class CKLTDoc;

namespace w32 {

// What the preview takes from a printer, all in its device units: the layout's metrics, the
// sheet and the printable area on it.
struct PreviewPrinter {
    PrinterMetrics metrics;
    SIZE paper{0, 0};     // PHYSICALWIDTH, PHYSICALHEIGHT
    SIZE printable{0, 0}; // HORZRES, VERTRES
};

PreviewPrinter PreviewPrinterOf(HDC dc);

// The default printer's measures, from an information context of it; nothing when there is
// no printer (or it cannot be asked).
std::optional<PreviewPrinter> DefaultPreviewPrinter();

// The print preview: the pages of the history as the printer would print them, each drawn by
// the same code as the paper and scaled to the window, a white sheet on grey. It runs modal
// over its owner; PageUp / PageDown / Home / End (or its buttons) turn the pages, Esc closes.
class CPrintPreview {
public:
    static constexpr const wchar_t* SHEET_CLASS_NAME = L"KLTPreviewSheet";

    CPrintPreview(const CKLTDoc& document, const PreviewPrinter& printer);
    CPrintPreview(const CPrintPreview&) = delete;
    CPrintPreview& operator=(const CPrintPreview&) = delete;

    // Shows the preview until it is closed. True: its print button was pressed, and the
    // caller goes on to the print dialog.
    bool Run(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void Layout();
    bool OnKey(WPARAM key);
    void ShowPage(int page);
    void End(bool print);
    // The sheet of the page shown, fitted into client (device pixels of the sheet window).
    void PaintSheet(HDC dc, const RECT& client) const;

    const CKLTDoc& m_document;
    PreviewPrinter m_printer;
    int m_nPageCount = 1; // the counter's count
    int m_nLastPage = 1;  // the last page that can be printed, and so shown
    int m_nPage = 1;
    HWND m_hWnd = nullptr;
    bool m_bEnded = false;
    bool m_bPrint = false;
};

} // namespace w32
