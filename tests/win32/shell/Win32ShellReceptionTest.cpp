// The app's window receives a history from a real COM port: the port chosen in the port
// dialog from the system's list, the reception through the wait dialog to its end, the
// history saved. Run by reception-under-wine.sh, which maps the port (KLT_TEST_PORT) to a
// pseudo-terminal the Linux simulator plays into and names the expected file
// (KLT_TEST_EXPECTED).
#include "core/res/Commands.h"
#include "core/res/Strings.h"
#include "shell/win32/MainFrame.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(std::filesystem::path(w32::Widen(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::deque<std::function<void(HWND)>> g_acts;
CMainFrame* g_frame = nullptr;

// Each dialog as it is initialised gets the next act, posted so that it runs in its loop.
LRESULT CALLBACK OnWindowProcReturn(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !g_acts.empty() && g_frame) {
        std::function<void(HWND)> act = std::move(g_acts.front());
        g_acts.pop_front();
        const HWND dialog = call->hwnd;
        g_frame->PostToUiThread([act = std::move(act), dialog] {
            if (::IsWindow(dialog)) {
                act(dialog);
            }
        });
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

template <class Done> bool PumpUntil(Done done, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

TEST(Win32ShellReception, AHistoryFromACOMPortIsSavedAsTheMachineSentIt) {
    const char* port = std::getenv("KLT_TEST_PORT");
    const char* expected = std::getenv("KLT_TEST_EXPECTED");
    const char* work = std::getenv("KLT_TEST_WORK");
    if (!port || !expected || !work) {
        GTEST_SKIP() << "run by reception-under-wine.sh";
    }
    const std::string saved = std::string(work) + "\\history é.txt";
    FrameOptions options;
    options.session.recovery.folder = std::string(work) + "\\recovery";
    options.fileDialog = [&](kltapp::FileDialogKind, const std::string&) {
        return std::optional<std::string>(saved);
    };
    CMainFrame frame(std::move(options));
    g_frame = &frame;
    const HHOOK hook =
        ::SetWindowsHookExW(WH_CALLWNDPROCRET, OnWindowProcReturn, nullptr, ::GetCurrentThreadId());
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(frame.Session().Start());
    ASSERT_TRUE(frame.Session().StartUp(""));
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(frame.Handle()) != FALSE; }, 10000));

    // The port is in the system's list: chosen there and confirmed.
    const std::wstring portName = w32::Widen(port);
    bool listed = false;
    g_acts.push_back([&](HWND dialog) {
        const HWND list = ::GetDlgItem(dialog, IDC_PORT_LIST);
        for (int row = 0; row < ListView_GetItemCount(list); ++row) {
            wchar_t name[64] = {};
            ListView_GetItemText(list, row, 0, name, 64);
            if (portName == name) {
                listed = true;
                ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                                      LVIS_SELECTED | LVIS_FOCUSED);
            }
        }
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    frame.Session().OnCommand(res::ID_PORT_SETTINGS);
    ASSERT_TRUE(listed) << port << " is not in the port list";
    EXPECT_EQ(frame.GetPaneText(1), portName);

    std::wstring finished;
    g_acts.push_back([](HWND) {}); // the wait dialog ends when the history arrives
    g_acts.push_back([&](HWND box) {
        finished = TextOf(::GetDlgItem(box, 0xFFFF));
        ::SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    frame.Session().OnCommand(res::ID_RECEIVE_START);
    ASSERT_TRUE(PumpUntil([&] { return !finished.empty(); }, 120000));
    EXPECT_EQ(finished, w32::LoadText(res::IDS_RECEIVE_FINISHED));
    ASSERT_TRUE(
        PumpUntil([&] { return frame.Session().IsCommandEnabled(res::ID_FILE_SAVE_AS); }, 10000));

    frame.Session().OnCommand(res::ID_FILE_SAVE_AS);
    EXPECT_EQ(ReadAll(saved), ReadAll(expected));
    EXPECT_FALSE(frame.Session().Document().IsModified());
    ::UnhookWindowsHookEx(hook);
    g_frame = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    return RUN_ALL_TESTS();
}
