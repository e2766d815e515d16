#pragma once

#include "core/layout/PageLayout.h"
#include "shell/win32/WinApi.h"

class CKLTDoc;

// Printing the history: three columns of 95 lines at the page layout's millimetre places,
// measured from the paper's edge whatever the printer's unprintable margins, each line on
// the white box of its cells, and the page counter at the foot.
namespace w32 {

PrinterMetrics PrinterMetricsOf(HDC dc);

// Draws page (from 1) of the history, pageCount pages in all, into dc; cells right of
// rightEdge (device units) are not drawn.
void DrawHistoryPage(HDC dc, const CKLTDoc& document, int page, int pageCount,
                     const PrinterMetrics& metrics, int rightEdge);

// Pages first to last (from 1) of the history as one document on a printer's dc. False when
// printing failed.
bool PrintHistoryPages(HDC dc, const CKLTDoc& document, int first, int last);

// The print dialog with the page range, then the chosen pages to its printer. False when
// printing failed; a cancelled dialog is no failure.
bool PrintHistory(HWND owner, const CKLTDoc& document);

} // namespace w32
