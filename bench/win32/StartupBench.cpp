// Start to first paint of the app's main window, as a ratio against an empty Win32 window
// made and painted the same way in the same run (the median of several rounds each), under
// whatever display the system has (Wine's null driver in the Windows build's prefix).
#include "shell/win32/MainFrame.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool g_painted = false;

LRESULT CALLBACK EmptyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        ::BeginPaint(hwnd, &paint);
        ::EndPaint(hwnd, &paint);
        g_painted = true;
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

double EmptyWindowMs() {
    const auto start = Clock::now();
    g_painted = false;
    const HWND window =
        ::CreateWindowExW(0, L"KLTBenchEmpty", L"Empty", WS_OVERLAPPEDWINDOW, 0, 0, 360, 480,
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    while (!g_painted) {
        Pump();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::DestroyWindow(window);
    Pump();
    return ms;
}

double AppWindowMs() {
    const auto start = Clock::now();
    {
        CMainFrame frame;
        if (!frame.Create() || !frame.Session().Start() || !frame.Session().StartUp("")) {
            std::fprintf(stderr, "the main window could not be made\n");
            return -1;
        }
        while (!::IsWindowVisible(frame.Handle())) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            Pump();
        }
        ::UpdateWindow(frame.View().Handle());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return ms;
    }
}

} // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = EmptyProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KLTBenchEmpty";
    ::RegisterClassExW(&wc);
    constexpr int ROUNDS = 15;
    // One round first, uncounted: the first window of a process loads what the later reuse.
    EmptyWindowMs();
    AppWindowMs();
    std::vector<double> empty, app;
    for (int round = 0; round < ROUNDS; ++round) {
        empty.push_back(EmptyWindowMs());
        app.push_back(AppWindowMs());
    }
    const double emptyMs = Median(empty);
    const double appMs = Median(app);
    std::printf("start to first paint: empty window %.2f ms, klt main window %.2f ms, ratio %.1f\n",
                emptyMs, appMs, appMs / emptyMs);
    return 0;
}
