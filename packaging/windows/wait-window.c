// Used by scripts/check-package-windows under Wine: waits until KLT's window for an untitled
// history is shown, then asks it to close. Exit 0 when it was shown, 1 when not in time.
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    // "無題 - KLT", written as code points so that no code page of the command line matters.
    const wchar_t* title = L"\u7121\u984C - KLT";
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    for (int waited = 0; waited < seconds * 10; ++waited) {
        HWND window = FindWindowW(NULL, title);
        if (window != NULL && IsWindowVisible(window)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            puts("the window is shown");
            return 0;
        }
        Sleep(100);
    }
    fprintf(stderr, "no visible window titled \"\xe7\x84\xa1\xe9\xa1\x8c - KLT\" in %d s\n",
            seconds);
    return 1;
}
