// klt.exe as a user starts it: one window "無題 - KLT" of 360 x 480, a second start hands its
// file to the running copy and leaves, and closing the window ends the process with 0.
#include "common/TempFolder.h"
#include "shell/win32/Text.h"
#include "shell/win32/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Process {
    HANDLE handle = nullptr;
    ~Process() {
        if (handle) {
            ::TerminateProcess(handle, 99);
            ::CloseHandle(handle);
        }
    }
};

bool Start(const std::wstring& commandLine, Process& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    process.handle = info.hProcess;
    return true;
}

// The main windows shown by a process (other tests may show theirs meanwhile).
std::vector<HWND> MainWindows(const Process& process) {
    struct Search {
        DWORD process;
        std::vector<HWND> windows;
    } search{::GetProcessId(process.handle), {}};
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && std::wstring(name) == L"KLTMainFrame" &&
                ::IsWindowVisible(window)) {
                s->windows.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

std::wstring TitleOf(HWND window) {
    wchar_t text[256] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                          nullptr);
    return text;
}

// Another process gets there in its own time: asked again until it has, or 20 s have gone.
template <class Done> bool Eventually(Done done) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (done()) {
            return true;
        }
        ::Sleep(50);
    }
    return done();
}

class KltExe : public TempFolderTest {};

TEST_F(KltExe, OneWindowASecondStartHandsOverItsFileAndClosingEnds) {
    std::wstring exe = w32::Widen(std::string("Z:") + KLT_EXE);
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    Process first;
    ASSERT_TRUE(Start(L"\"" + exe + L"\"", first));
    ASSERT_TRUE(Eventually([&] { return MainWindows(first).size() == 1; }));
    const HWND window = MainWindows(first).front();
    EXPECT_EQ(TitleOf(window), L"無題 - KLT");
    RECT frame;
    ::GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 360);
    EXPECT_EQ(frame.bottom - frame.top, 480);

    const std::wstring file = w32::Widen(PathOf("handed.txt"));
    WriteFile(PathOf("handed.txt"), "handed over\r\n");
    Process second;
    ASSERT_TRUE(Start(L"\"" + exe + L"\" \"" + file + L"\"", second));
    ASSERT_EQ(::WaitForSingleObject(second.handle, 20000), WAIT_OBJECT_0);
    DWORD secondCode = 99;
    ::GetExitCodeProcess(second.handle, &secondCode);
    EXPECT_EQ(secondCode, 0u);
    EXPECT_TRUE(Eventually([window] { return TitleOf(window) == L"handed.txt - KLT"; }))
        << w32::Narrow(TitleOf(window));
    EXPECT_EQ(MainWindows(first).size(), 1u);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(first.handle, 20000), WAIT_OBJECT_0);
    DWORD firstCode = 99;
    ::GetExitCodeProcess(first.handle, &firstCode);
    EXPECT_EQ(firstCode, 0u);
}

} // namespace
