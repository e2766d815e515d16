/*
 * Draws the history's pages in a printer's device units and sends them to a printer.
 * DrawHistoryPage serves both printing and the preview: it takes the page's line range and the
 * lines' places from the layout, then draws each line's cells and the page counter with one font
 * that it creates and deletes. PrintHistory shows the print dialog, reduces the choice to a page
 * range and hands the dialog's DC to PrintHistoryPages, which wraps the pages in one document and
 * aborts it on the first failure.
 */
#include "shell/win32/Print.h"

#include "core/document/KLTDoc.h"
#include "shell/win32/CellText.h"
#include "shell/win32/Text.h"

#include <commdlg.h>

#include <algorithm>
#include <climits>

namespace w32 {

// The braces fill PrinterMetrics by position, in the order of its members: dots per inch across
// and down, then the unprintable offsets.
PrinterMetrics PrinterMetricsOf(HDC dc) {
    return {::GetDeviceCaps(dc, LOGPIXELSX), ::GetDeviceCaps(dc, LOGPIXELSY),
            ::GetDeviceCaps(dc, PHYSICALOFFSETX), ::GetDeviceCaps(dc, PHYSICALOFFSETY)};
}

void DrawHistoryPage(HDC dc, const CKLTDoc& document, int page, int pageCount,
                     const PrinterMetrics& metrics, int rightEdge) {
    const PagePlaces places = ComputePagePlaces(metrics);
    const HFONT font = CreateHistoryFont(places.nFontHeight, places.nFontWidth);
    const HGDIOBJ oldFont = ::SelectObject(dc, font);
    // Lines are neither clipped to their column nor wrapped: a long one runs into the next
    // column, whose lines, drawn later on their own white boxes, cover it.
    const PageLineRange lines = PageLines(page, document.GetLineCount());
    for (int line = lines.nFirstLine; line < lines.nEndLine; ++line) {
        const DevicePoint at = PlaceOfLine(places, line);
        // The cells from at.x up to rightEdge, plus one so that a cell cut by the edge is still
        // drawn: at.x 4000, rightEdge 4800 and a cell width of 50 give 16 + 1 = 17. A line that
        // starts at or past the edge, or a zero cell width, gives 0 cells.
        const std::size_t cells =
            rightEdge > at.x && places.nFontWidth > 0
                ? static_cast<std::size_t>((rightEdge - at.x) / places.nFontWidth) + 1
                : 0;
        DrawCells(dc, at.x, at.y, document.GetLine(static_cast<std::size_t>(line)),
                  places.nFontWidth, places.nFontHeight, 0, cells);
    }
    const std::string counter = FormatPageCounter(page, pageCount);
    DrawCells(dc, places.nFooterX, places.nFooterY, counter, places.nFontWidth, places.nFontHeight,
              0, counter.size());
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
}

bool PrintHistoryPages(HDC dc, const CKLTDoc& document, int first, int last) {
    // The count covers the whole history and not just first to last, so each printed page's
    // counter keeps the full total.
    const int pageCount = PrintPageCount(document.GetLineCount());
    const std::wstring title = Widen(document.GetTitle());
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title.c_str();
    bool printed = ::StartDocW(dc, &info) > 0;
    const PrinterMetrics metrics = PrinterMetricsOf(dc);
    const int rightEdge = ::GetDeviceCaps(dc, HORZRES);
    // Each step runs only while the previous one succeeded; StartDocW, StartPage and EndPage
    // report failure as zero or less.
    for (int page = first; printed && page <= last; ++page) {
        printed = ::StartPage(dc) > 0;
        if (printed) {
            DrawHistoryPage(dc, document, page, pageCount, metrics, rightEdge);
            printed = ::EndPage(dc) > 0;
        }
    }
    if (printed) {
        return ::EndDoc(dc) > 0;
    }
    ::AbortDoc(dc);
    return false;
}

bool PrintHistory(HWND owner, const CKLTDoc& document) {
    const int pageCount = PrintPageCount(document.GetLineCount());
    PRINTDLGW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.Flags = PD_RETURNDC | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    dialog.nMinPage = 1;
    // nMaxPage is a WORD. The dialog offers pages 1 to the last printable page and selects all of
    // them by default.
    dialog.nMaxPage = static_cast<WORD>(LastPrintablePage(pageCount));
    dialog.nFromPage = 1;
    dialog.nToPage = dialog.nMaxPage;
    if (!::PrintDlgW(&dialog)) {
        // PrintDlgW returns false both for a cancel and for an error; only an extended error code
        // of 0, which is a cancel, counts as success.
        return ::CommDlgExtendedError() == 0;
    }
    int first = 1;
    int last = dialog.nMaxPage;
    // Without PD_PAGENUMS the user chose all pages. With it, the range is kept inside the
    // document: a from of 0 becomes 1, and a to below from becomes from.
    if ((dialog.Flags & PD_PAGENUMS) != 0) {
        first = std::clamp<int>(dialog.nFromPage, 1, dialog.nMaxPage);
        last = std::clamp<int>(dialog.nToPage, first, dialog.nMaxPage);
    }
    const bool printed =
        dialog.hDC != nullptr && PrintHistoryPages(dialog.hDC, document, first, last);
    // After PrintDlgW the DC and both global handles belong to the caller, and each is freed
    // whether printing worked or not.
    if (dialog.hDC) {
        ::DeleteDC(dialog.hDC);
    }
    if (dialog.hDevMode) {
        ::GlobalFree(dialog.hDevMode);
    }
    if (dialog.hDevNames) {
        ::GlobalFree(dialog.hDevNames);
    }
    return printed;
}

} // namespace w32
