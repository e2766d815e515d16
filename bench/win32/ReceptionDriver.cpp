// Gives a running klt.exe one whole reception, as a user gives it, for reception-cpu.sh: the
// port dialog's last row (the mapped port), receiving, the end's message confirmed, the
// history saved as WORK\received.txt before the window is closed (an unsaved history would
// leave a recovery file behind). Just before receiving starts and once the end's message is
// up it makes WORK\receiving and WORK\finished, then waits for the script, which reads
// klt.exe's CPU time, to answer with the same name ending in ".read".
// Usage: klt_reception_driver.exe WORK
#include "core/res/Strings.h"
#include "shell/win32/Text.h"
#include "shell/win32/WinApi.h"
#include "win32/shell/AppWindows.h"

#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

using appwindows::Eventually;
using appwindows::PopupOf;
using appwindows::TextOf;

HWND FindMainWindow() {
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (std::wstring(name) == L"KLTMainFrame" && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(lParam) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Tells the script that klt.exe has reached STEP and waits until it has read its CPU time.
bool Handshake(const std::wstring& work, const std::wstring& step) {
    const HANDLE signal = ::CreateFileW((work + L"\\" + step).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (signal == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(signal);
    const std::wstring answer = work + L"\\" + step + L".read";
    return Eventually(
        [&] { return ::GetFileAttributesW(answer.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60);
}

int Failed(const char* step) {
    std::fprintf(stderr, "klt_reception_driver: %s\n", step);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: klt_reception_driver WORK\n");
        return 2;
    }
    const std::wstring work = argv[1];
    HWND window = nullptr;
    if (!Eventually([&] { return (window = FindMainWindow()) != nullptr; }, 30)) {
        return Failed("klt.exe showed no window");
    }
    const auto command = [window](unsigned id) { ::PostMessageW(window, WM_COMMAND, id, 0); };

    command(res::ID_PORT_SETTINGS);
    HWND dialog = nullptr;
    if (!Eventually([&] { return (dialog = PopupOf(window)) != nullptr; }, 20)) {
        return Failed("no port dialog");
    }
    const HWND list = ::GetDlgItem(dialog, 1002);
    ::SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    ::SendMessageW(list, WM_KEYUP, VK_END, 0);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    if (!Eventually([&] { return PopupOf(window) == nullptr; }, 20)) {
        return Failed("the port dialog stayed");
    }

    if (!Handshake(work, L"receiving")) {
        return Failed("no answer from the script");
    }
    command(res::ID_RECEIVE_START);
    const std::wstring finished = w32::LoadText(res::IDS_RECEIVE_FINISHED);
    HWND box = nullptr;
    if (!Eventually(
            [&] {
                box = PopupOf(window);
                return box && TextOf(::GetDlgItem(box, 0xFFFF)) == finished;
            },
            300)) {
        return Failed("the reception did not end with its message");
    }
    if (!Handshake(work, L"finished")) {
        return Failed("no answer from the script");
    }
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (!Eventually([&] { return PopupOf(window) == nullptr; }, 20)) {
        return Failed("the end's message stayed");
    }

    command(res::ID_FILE_SAVE_AS);
    HWND save = nullptr;
    if (!Eventually([&] { return (save = PopupOf(window)) != nullptr; }, 20)) {
        return Failed("no save dialog");
    }
    HWND name = ::GetDlgItem(save, 0x47C); // the name combo box
    if (name == nullptr) {
        name = ::GetDlgItem(save, 0x480); // the name field of the older dialog
    }
    const std::wstring saved = work + L"\\received.txt";
    ::SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(saved.c_str()), SMTO_BLOCK,
                          5000, nullptr);
    ::PostMessageW(save, WM_COMMAND, IDOK, 0);
    if (!Eventually([&] { return TextOf(window) == L"received.txt - KLT"; }, 20)) {
        return Failed("the history was not saved");
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}
