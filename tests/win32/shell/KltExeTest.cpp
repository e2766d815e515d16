// klt.exe as a user starts it: one window "無題 - KLT" of 360 x 480, a second start hands its
// file to the running copy and leaves, and closing the window ends the process with 0.
#include "common/TempFolder.h"
#include "core/res/Strings.h"
#include "shell/win32/Text.h"
#include "shell/win32/WinApi.h"
#include "win32/shell/AppWindows.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

using appwindows::Eventually;
using appwindows::PopupOf;
using appwindows::TextOf;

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

class KltExe : public TempFolderTest {};

TEST_F(KltExe, OneWindowASecondStartHandsOverItsFileAndClosingEnds) {
    std::wstring exe = w32::Widen(std::string("Z:") + KLT_EXE);
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    Process first;
    ASSERT_TRUE(Start(L"\"" + exe + L"\"", first));
    ASSERT_TRUE(Eventually([&] { return MainWindows(first).size() == 1; }));
    const HWND window = MainWindows(first).front();
    EXPECT_EQ(TextOf(window), L"無題 - KLT");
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
    EXPECT_TRUE(Eventually([window] { return TextOf(window) == L"handed.txt - KLT"; }))
        << w32::Narrow(TextOf(window));
    EXPECT_EQ(MainWindows(first).size(), 1u);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(first.handle, 20000), WAIT_OBJECT_0);
    DWORD firstCode = 99;
    ::GetExitCodeProcess(first.handle, &firstCode);
    EXPECT_EQ(firstCode, 0u);
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[512] = {};
    ::SendMessageTimeoutW(::GetDlgItem(dialog, id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                          SMTO_BLOCK, 5000, nullptr);
    return text;
}

// A whole reception given to klt.exe from outside, as a user gives it: the port chosen in
// the port dialog, receiving, the end's message confirmed, the history saved under a name
// typed into the save dialog. Run by reception-under-wine.sh, which maps KLT_TEST_PORT, the
// last port of the list, to the simulator's pseudo-terminal.
TEST(KltExeReception, AHistoryReceivedFromOutsideIsSaved) {
    const char* port = std::getenv("KLT_TEST_PORT");
    const char* expected = std::getenv("KLT_TEST_EXPECTED");
    const char* work = std::getenv("KLT_TEST_WORK");
    if (!port || !expected || !work) {
        GTEST_SKIP() << "run by reception-under-wine.sh";
    }
    std::wstring exe = w32::Widen(std::string("Z:") + KLT_EXE);
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    Process app;
    ASSERT_TRUE(Start(L"\"" + exe + L"\"", app));
    ASSERT_TRUE(Eventually([&] { return MainWindows(app).size() == 1; }));
    const HWND window = MainWindows(app).front();
    const auto command = [window](unsigned id) { ::PostMessageW(window, WM_COMMAND, id, 0); };

    // The port dialog: the last row is the simulator's port.
    command(res::ID_PORT_SETTINGS);
    HWND dialog = nullptr;
    ASSERT_TRUE(Eventually([&] { return (dialog = PopupOf(window)) != nullptr; }));
    const HWND list = ::GetDlgItem(dialog, 1002);
    ASSERT_NE(list, nullptr);
    ::SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    ::SendMessageW(list, WM_KEYUP, VK_END, 0);
    const LRESULT rows = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    ASSERT_GE(rows, 1);
    EXPECT_EQ(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              rows - 1);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Eventually([&] { return PopupOf(window) == nullptr; }));

    // Receiving: the wait dialog goes by itself once the history arrives; then the end.
    command(res::ID_RECEIVE_START);
    const std::wstring finished = w32::LoadText(res::IDS_RECEIVE_FINISHED);
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] {
        box = PopupOf(window);
        return box && ItemText(box, 0xFFFF) == finished;
    })) << (box ? w32::Narrow(ItemText(box, 0xFFFF)) : "no message");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Eventually([&] { return PopupOf(window) == nullptr; }));

    // Saved under the name typed into the save dialog's name field.
    const std::string saved = std::string(work) + "\\received.txt";
    command(res::ID_FILE_SAVE_AS);
    HWND save = nullptr;
    ASSERT_TRUE(Eventually([&] { return (save = PopupOf(window)) != nullptr; }));
    HWND name = ::GetDlgItem(save, 0x47C); // the name combo box
    if (name == nullptr) {
        name = ::GetDlgItem(save, 0x480); // the name field of the older dialog
    }
    ASSERT_NE(name, nullptr);
    const std::wstring wideSaved = w32::Widen(saved);
    ::SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideSaved.c_str()),
                          SMTO_BLOCK, 5000, nullptr);
    ::PostMessageW(save, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Eventually([&] { return TextOf(window) == L"received.txt - KLT"; }))
        << w32::Narrow(TextOf(window));
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(saved), read(expected));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(app.handle, 20000), WAIT_OBJECT_0);
}

// The same reception given by keys alone, as a user without a mouse gives it: the menus by
// their Alt letters, the port by the arrow keys, the end's message and the save dialog by
// Enter, the name typed. Keys go in as input (SendInput), so they reach whichever window
// has the keyboard focus: after each dialog that must be klt.exe's window again, or the next
// keys would go nowhere.
void Press(std::initializer_list<WORD> chord) {
    std::vector<INPUT> inputs;
    const auto key = [&inputs](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD vk : chord) {
        key(vk, false);
    }
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) {
        key(*it, true);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    ::Sleep(300); // the app's own pace: a menu opens before its letter is pressed
}

void Type(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT inputs[2] = {};
        for (int i = 0; i < 2; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            inputs[i].ki.wScan = c;
            inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        ::SendInput(2, inputs, sizeof(INPUT));
    }
    ::Sleep(300);
}

// The window of the process that has the keyboard focus, and whether it is in `window`.
bool FocusIsIn(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) {
        return false;
    }
    return info.hwndActive == window &&
           (info.hwndFocus == window || ::IsChild(window, info.hwndFocus));
}

TEST(KltExeKeys, AHistoryReceivedByKeysAloneIsSaved) {
    const char* expected = std::getenv("KLT_TEST_EXPECTED");
    const char* work = std::getenv("KLT_TEST_WORK");
    if (!std::getenv("KLT_TEST_PORT") || !expected || !work) {
        GTEST_SKIP() << "run by reception-under-wine.sh";
    }
    std::wstring exe = w32::Widen(std::string("Z:") + KLT_EXE);
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    Process app;
    ASSERT_TRUE(Start(L"\"" + exe + L"\"", app));
    ASSERT_TRUE(Eventually([&] { return MainWindows(app).size() == 1; }));
    const HWND window = MainWindows(app).front();
    ASSERT_TRUE(Eventually([window] { return FocusIsIn(window); }));

    // Alt+J S: the port dialog; the simulator's port is the list's last row.
    Press({VK_MENU, 'J'});
    Press({'S'});
    HWND dialog = nullptr;
    ASSERT_TRUE(Eventually([&] { return (dialog = PopupOf(window)) != nullptr; }));
    const HWND list = ::GetDlgItem(dialog, 1002);
    ASSERT_NE(list, nullptr);
    const LRESULT rows = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    ASSERT_GE(rows, 1);
    for (LRESULT row = 0; row < rows; ++row) {
        Press({VK_DOWN});
    }
    EXPECT_EQ(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              rows - 1);
    Press({VK_RETURN});
    ASSERT_TRUE(Eventually([&] { return PopupOf(window) == nullptr; }));
    ASSERT_TRUE(Eventually([window] { return FocusIsIn(window); })) << "after the port dialog";

    // Alt+R S: receiving; Enter on the end's message.
    Press({VK_MENU, 'R'});
    Press({'S'});
    const std::wstring finished = w32::LoadText(res::IDS_RECEIVE_FINISHED);
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] {
        box = PopupOf(window);
        return box && ItemText(box, 0xFFFF) == finished;
    })) << (box ? w32::Narrow(ItemText(box, 0xFFFF)) : "no message");
    Press({VK_RETURN});
    ASSERT_TRUE(Eventually([&] { return PopupOf(window) == nullptr; }));
    ASSERT_TRUE(Eventually([window] { return FocusIsIn(window); })) << "after the end's message";

    // Alt+F A: the save dialog, its name field replaced by the typed path, Enter.
    Press({VK_MENU, 'F'});
    Press({'A'});
    ASSERT_TRUE(Eventually([&] { return PopupOf(window) != nullptr; }));
    const std::string saved = std::string(work) + "\\typed.txt";
    Press({VK_HOME});
    Press({VK_SHIFT, VK_END});
    Type(w32::Widen(saved));
    Press({VK_RETURN});
    ASSERT_TRUE(Eventually([&] { return TextOf(window) == L"typed.txt - KLT"; }))
        << w32::Narrow(TextOf(window));
    ASSERT_TRUE(Eventually([window] { return FocusIsIn(window); })) << "after the save dialog";
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(saved), read(expected));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(app.handle, 20000), WAIT_OBJECT_0);
}

} // namespace
