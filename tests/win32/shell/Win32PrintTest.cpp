// The history printed on the system's default printer, the way the print dialog's printer is
// printed on. print-under-wine.sh gives Wine a private print queue writing a PDF and measures it.
#include "core/document/KLTDoc.h"
#include "shell/win32/Print.h"
#include "shell/win32/WinApi.h"

#include <winspool.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

TEST(Win32Print, TheHistoryPrintsOnTheDefaultPrinter) {
    const char* history = std::getenv("KLT_TEST_HISTORY");
    ASSERT_NE(history, nullptr) << "KLT_TEST_HISTORY names the history to print";
    CKLTDoc document;
    std::error_code error;
    ASSERT_TRUE(document.LoadFromFile(history, error)) << error.message();

    wchar_t printer[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(::GetDefaultPrinterW(printer, &size)) << "no default printer";
    const HDC dc = ::CreateDCW(L"WINSPOOL", printer, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const int pages = PrintPageCount(document.GetLineCount());
    ASSERT_GE(pages, 2) << "the fixture must fill more than one page";
    EXPECT_TRUE(w32::PrintHistoryPages(dc, document, 1, pages));
    ::DeleteDC(dc);
}
