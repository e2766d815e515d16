#pragma once

// klt.exe's windows as another process sees them: its dialogs and message boxes, their
// texts, and waiting for what klt.exe does in its own time.
#include "shell/win32/WinApi.h"

#include <string>

namespace appwindows {

// Asked again until it is so, or SECONDS have gone.
template <class Done> bool Eventually(Done done, int seconds = 20) {
    for (int attempt = 0; attempt < seconds * 20; ++attempt) {
        if (done()) {
            return true;
        }
        ::Sleep(50);
    }
    return done();
}

// The dialog or message box shown over WINDOW, once it is up.
inline HWND PopupOf(HWND window) {
    struct Search {
        HWND owner;
        HWND found;
    } search{window, nullptr};
    ::EnumWindows(
        [](HWND candidate, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[64] = {};
            ::GetClassNameW(candidate, name, 64);
            if (std::wstring(name) == L"#32770" && ::IsWindowVisible(candidate) &&
                ::GetWindow(candidate, GW_OWNER) == s->owner) {
                s->found = candidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window's text, asked across processes without waiting on a hung one for ever.
inline std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                          nullptr);
    return text;
}

} // namespace appwindows
