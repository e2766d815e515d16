// The Win32 shell in process: the real main window, driven by command ids and by the control
// ids of its dialogs, from tasks posted to the window that run inside each dialog's own loop.
#include "common/TempFolder.h"
#include "core/app/HandOver.h"
#include "core/document/KLTDoc.h"
#include "core/res/Commands.h"
#include "core/res/Strings.h"
#include "core/text/Cp932Utf8.h"
#include "shell/win32/Accelerators.h"
#include "shell/win32/App.h"
#include "shell/win32/MainFrame.h"
#include "shell/win32/Preview.h"
#include "shell/win32/Print.h"
#include "shell/win32/ShellRegistration.h"
#include "shell/win32/SingleInstance.h"
#include "shell/win32/Text.h"
#include "shell/win32/res/resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace {

using w32::Narrow;
using w32::Widen;

// The sample stream a test device plays, and what it decodes to.
std::string SamplePath(const char* name) {
    std::string path = std::string("Z:") + KLT_SOURCE_DIR + "/samples/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Files by UTF-8 names, as the app names them.
std::string ReadAll(const std::string& path) {
    std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(Widen(path)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A serial device for the tests: it opens, takes every setting and delivers the bytes it is
// given (all at once), then nothing; a wait sleeps until cancelled or timed out. Test-only: the
// real device and the reception rules have tests of their own.
class CTestDevice : public CSerialDevice {
public:
    static inline std::string s_stream;

    bool ClearLineErrors() override { return true; }
    bool SetQueueSizes(std::size_t, std::size_t) override { return true; }
    bool Purge() override { return true; }
    bool MakeReadsReturnAtOnce() override { return true; }
    bool ApplyLineSettings(const SerialLineSettings&) override { return true; }
    bool StopEventNotification() override { return true; }
    bool DropDtr() override { return true; }
    SerialRead Read(std::uint8_t* buffer, std::size_t size, std::size_t& received) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What waits at the open is drained; the machine sends once that is done.
        if (!m_bSent && m_pending.empty()) {
            m_bSent = true;
            m_pending.assign(s_stream.begin(), s_stream.end());
            received = 0;
            m_changed.notify_all();
            return SerialRead::Done;
        }
        received = std::min(size, m_pending.size());
        std::copy_n(m_pending.begin(), received, buffer);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(received));
        return SerialRead::Done;
    }
    SerialWait WaitForInput(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ready = [this] { return m_bCancelled || !m_pending.empty(); };
        if (timeoutMs < 0) {
            m_changed.wait(lock, ready);
        } else {
            m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        if (m_bCancelled) {
            m_bCancelled = false;
            return SerialWait::Cancelled;
        }
        return m_pending.empty() ? SerialWait::TimedOut : SerialWait::Input;
    }
    void CancelWait() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCancelled = true;
        m_changed.notify_all();
    }

    static std::unique_ptr<CSerialDevice> Open(const char*, SerialOpenError& error) {
        error = SerialOpenError::None;
        return std::make_unique<CTestDevice>();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::uint8_t> m_pending;
    bool m_bCancelled = false;
    bool m_bSent = false;
};

// Runs what the thread's queue holds.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Runs the queue until done holds, waking on each message (the reader thread posts).
template <class Done> bool PumpUntil(Done done, DWORD timeoutMs = 20000) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return true;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Click(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

class Win32Shell : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        CTestDevice::s_stream.clear();
        FrameOptions options;
        options.session.recovery.folder = PathOf("recovery");
        options.session.openDevice = &CTestDevice::Open;
        options.session.listPorts = [this] { return m_ports; };
        options.fileDialog = [this](kltapp::FileDialogKind kind, const std::string& proposed) {
            m_dialogs.push_back({kind, proposed});
            std::optional<std::string> answer =
                m_fileAnswers.empty() ? std::nullopt : std::optional(m_fileAnswers.front());
            if (!m_fileAnswers.empty()) {
                m_fileAnswers.pop_front();
            }
            return answer;
        };
        options.previewPrinter = [this] { return m_previewPrinter; };
        m_frame = std::make_unique<CMainFrame>(std::move(options));
        s_frame = m_frame.get();
        s_acts.clear();
        m_hHook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, OnWindowProcReturn, nullptr,
                                      ::GetCurrentThreadId());
        ASSERT_NE(m_hHook, nullptr);
        ASSERT_TRUE(m_frame->Create());
        ASSERT_TRUE(m_frame->Session().Start());
        ASSERT_TRUE(m_frame->Session().StartUp(""));
        // The window shows once the reception controller is ready.
        ASSERT_TRUE(PumpUntil([this] { return ::IsWindowVisible(m_frame->Handle()) != FALSE; }));
    }

    void TearDown() override {
        EXPECT_TRUE(s_acts.empty()) << "a dialog expected did not come up";
        ::UnhookWindowsHookEx(m_hHook);
        s_frame = nullptr;
        m_frame.reset();
        Pump();
        TempFolderTest::TearDown();
    }

    // act runs on the next dialog or message box that comes up, from a task posted when it
    // has been initialised, so inside the dialog's own loop.
    void WhenDialogUp(std::function<void(HWND)> act) { s_acts.push_back(std::move(act)); }

    static LRESULT CALLBACK OnWindowProcReturn(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_INITDIALOG && !s_acts.empty() && s_frame) {
            std::function<void(HWND)> act = std::move(s_acts.front());
            s_acts.pop_front();
            const HWND dialog = call->hwnd;
            s_frame->PostToUiThread([act = std::move(act), dialog] {
                if (::IsWindow(dialog)) {
                    act(dialog);
                }
            });
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline std::deque<std::function<void(HWND)>> s_acts;
    static inline CMainFrame* s_frame = nullptr;
    HHOOK m_hHook = nullptr;

    // Gives the message box that comes up to the test: its text, then the button pressed.
    void AnswerMessage(std::wstring& text, int button) {
        WhenDialogUp([&text, button](HWND box) {
            text = TextOf(::GetDlgItem(box, 0xFFFF));
            EXPECT_EQ(TextOf(box), L"KLT");
            Click(box, button);
        });
    }

    void ChoosePort(const std::wstring& name) {
        WhenDialogUp([name](HWND dialog) {
            const HWND list = ::GetDlgItem(dialog, IDC_PORT_LIST);
            const int count = ListView_GetItemCount(list);
            for (int row = 0; row < count; ++row) {
                wchar_t text[64] = {};
                ListView_GetItemText(list, row, 0, text, 64);
                if (name == text) {
                    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                                          LVIS_SELECTED | LVIS_FOCUSED);
                }
            }
            Click(dialog, IDOK);
        });
        m_frame->Session().OnCommand(res::ID_PORT_SETTINGS);
    }

    bool MenuEnabled(unsigned id) const {
        return (::GetMenuState(m_frame->Menu(), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    bool ButtonEnabled(unsigned id) const {
        return ::SendMessageW(m_frame->ToolBar(), TB_ISBUTTONENABLED, id, 0) != 0;
    }
    // Menu and toolbar show each command as the session enables it.
    void ExpectCommandsAsSession() const {
        for (const res::Command& command : res::Commands()) {
            const bool enabled = m_frame->Session().IsCommandEnabled(command.id);
            if (::GetMenuState(m_frame->Menu(), command.id, MF_BYCOMMAND) != 0xFFFFFFFF) {
                EXPECT_EQ(MenuEnabled(command.id), enabled) << command.id;
            }
            if (command.buttonTextId != 0) {
                EXPECT_EQ(ButtonEnabled(command.id), enabled) << command.id;
            }
        }
    }

    // A path in the test's folder by a UTF-8 name.
    std::string Utf8PathOf(const std::string& name) const { return PathOf("") + name; }

    std::string WriteHistory(const std::string& name, const std::string& bytes) {
        const std::string path = Utf8PathOf(name);
        WriteAll(path, bytes);
        return path;
    }

    std::vector<EnumeratedPort> m_ports;
    std::optional<w32::PreviewPrinter> m_previewPrinter;
    std::deque<std::string> m_fileAnswers;
    std::vector<std::pair<kltapp::FileDialogKind, std::string>> m_dialogs;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(Win32Shell, TheWindowIsBuiltFromTheCommandTables) {
    const HWND window = m_frame->Handle();
    EXPECT_EQ(ClassOf(window), L"KLTMainFrame");
    EXPECT_EQ(TextOf(window), L"無題 - KLT");
    EXPECT_TRUE(::IsWindowVisible(window));
    ASSERT_EQ(m_frame->Dpi(), 96u) << "the sizes below are those at 96 dpi";
    RECT frame;
    ::GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 360);
    EXPECT_EQ(frame.bottom - frame.top, 480);

    // The menu: the popups and items of the table, mnemonics kept.
    const HMENU menu = m_frame->Menu();
    ASSERT_EQ(::GetMenuItemCount(menu), static_cast<int>(res::Menu().size()));
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
        EXPECT_EQ(text, w32::LoadText(res::Menu()[i].textId));
        const HMENU popup = ::GetSubMenu(menu, i);
        ASSERT_EQ(::GetMenuItemCount(popup), static_cast<int>(res::Menu()[i].items.size()));
        for (std::size_t item = 0; item < res::Menu()[i].items.size(); ++item) {
            const unsigned id = res::Menu()[i].items[item];
            EXPECT_EQ(::GetMenuItemID(popup, static_cast<int>(item)),
                      id == res::SEPARATOR ? 0u : id);
        }
    }
    wchar_t open[128] = {};
    ::GetMenuStringW(menu, res::ID_FILE_OPEN, open, 128, MF_BYCOMMAND);
    EXPECT_STREQ(open, L"操作履歴を開く(&O)");

    // The toolbar: at the right edge, one button per table entry with its label.
    const HWND toolBar = m_frame->ToolBar();
    ASSERT_EQ(::SendMessageW(toolBar, TB_BUTTONCOUNT, 0, 0),
              static_cast<LRESULT>(res::ToolBar().size()));
    int image = 0;
    for (std::size_t i = 0; i < res::ToolBar().size(); ++i) {
        TBBUTTON button{};
        ::SendMessageW(toolBar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
        const unsigned id = res::ToolBar()[i];
        if (id == res::SEPARATOR) {
            EXPECT_TRUE(button.fsStyle & BTNS_SEP);
            continue;
        }
        EXPECT_EQ(button.idCommand, static_cast<int>(id));
        EXPECT_EQ(button.iBitmap, image++);
        wchar_t label[64] = {};
        ::SendMessageW(toolBar, TB_GETBUTTONTEXTW, id, reinterpret_cast<LPARAM>(label));
        EXPECT_EQ(label, w32::LoadText(res::FindCommand(id)->buttonTextId));
    }
    RECT client, tools, view;
    ::GetClientRect(window, &client);
    ::GetWindowRect(toolBar, &tools);
    ::GetWindowRect(m_frame->View().Handle(), &view);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&tools), 2);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&view), 2);
    EXPECT_EQ(tools.right, client.right);
    EXPECT_EQ(tools.top, 0);
    EXPECT_EQ(view.left, 0);
    EXPECT_EQ(view.right, tools.left);

    // The status bar: the prompt pane, and the port's pane of 50 pixels at the right.
    int parts[2] = {};
    ASSERT_EQ(::SendMessageW(m_frame->StatusBar(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts)),
              2);
    EXPECT_EQ(parts[0], client.right - 50);
    EXPECT_EQ(m_frame->GetPaneText(0), L"レディ");
}

// On a monitor of 144 dpi every measure is half as large again: the window takes the size the
// system suggests, the view's cells are 12 x 24 and the port's pane 75 pixels.
TEST_F(Win32Shell, MeasuresFollowTheMonitorsDpi) {
    const HWND window = m_frame->Handle();
    RECT suggested{10, 20, 10 + 540, 20 + 720};
    ::SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(m_frame->Dpi(), 144u);
    RECT frame;
    ::GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 540);
    EXPECT_EQ(frame.bottom - frame.top, 720);
    EXPECT_EQ(m_frame->View().CellWidth(), 12);
    EXPECT_EQ(m_frame->View().RowHeight(), 24);
    RECT client;
    ::GetClientRect(window, &client);
    int parts[2] = {};
    ::SendMessageW(m_frame->StatusBar(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    EXPECT_EQ(parts[0], client.right - 75);

    // The scroll extent stays in the layout's units; the bars count device pixels.
    m_fileAnswers.push_back(WriteHistory("dpi.txt", std::string(400, '\n')));
    m_frame->Session().OnCommand(res::ID_FILE_OPEN);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE;
    ::GetScrollInfo(m_frame->View().Handle(), SB_VERT, &info);
    EXPECT_EQ(m_frame->View().GetTotalSize().cy, 16 * 400);
    EXPECT_EQ(info.nMax, 24 * 400 - 1);
}

TEST_F(Win32Shell, PromptsFollowTheMenuAndTheButtons) {
    const HWND window = m_frame->Handle();
    const HMENU file = ::GetSubMenu(m_frame->Menu(), 0);
    ::SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(res::ID_FILE_OPEN, MF_STRING),
                   reinterpret_cast<LPARAM>(file));
    EXPECT_EQ(m_frame->GetPaneText(0), L"操作履歴を開く");
    ::SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(res::ID_APP_EXIT, MF_STRING),
                   reinterpret_cast<LPARAM>(file));
    EXPECT_EQ(m_frame->GetPaneText(0), Widen(res::PromptOf(res::ID_APP_EXIT)));
    ::SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(m_frame->GetPaneText(0), L"レディ");

    NMTBHOTITEM hot{};
    hot.hdr.hwndFrom = m_frame->ToolBar();
    hot.hdr.idFrom = CMainFrame::TOOLBAR_ID;
    hot.hdr.code = TBN_HOTITEMCHANGE;
    hot.idNew = static_cast<int>(res::ID_RECEIVE_START);
    ::SendMessageW(window, WM_NOTIFY, CMainFrame::TOOLBAR_ID, reinterpret_cast<LPARAM>(&hot));
    EXPECT_EQ(m_frame->GetPaneText(0), L"操作履歴の受信を開始");
    hot.dwFlags = HICF_LEAVING;
    ::SendMessageW(window, WM_NOTIFY, CMainFrame::TOOLBAR_ID, reinterpret_cast<LPARAM>(&hot));
    EXPECT_EQ(m_frame->GetPaneText(0), L"レディ");
}

TEST_F(Win32Shell, MessagesShowTheirTextAndGiveTheAnswer) {
    std::wstring text;
    AnswerMessage(text, IDNO);
    EXPECT_EQ(m_frame->ShowMessage(res::AFX_IDP_ASK_TO_SAVE, kltapp::MsgIcon::Exclamation,
                                   kltapp::MsgButtons::YesNoCancel, "C:/data/%2 履歴.txt", "x"),
              kltapp::Answer::No);
    // The file name as the system shows it, a "%2" in it left alone.
    EXPECT_EQ(text, L"C:\\data\\%2 履歴.txt への変更を保存しますか?");
    EXPECT_FALSE(m_frame->IsDialogUp());
    EXPECT_EQ(::GetFocus(), m_frame->View().Handle()) << "the view has the focus back";

    AnswerMessage(text, IDCANCEL);
    EXPECT_EQ(m_frame->ShowMessage(res::AFX_IDP_ASK_TO_SAVE, kltapp::MsgIcon::Question,
                                   kltapp::MsgButtons::YesNoCancel, "a"),
              kltapp::Answer::Cancel);
}

TEST_F(Win32Shell, ThePortDialogListsThePortsAndGivesTheChoice) {
    m_ports = {{"COM10", "USB Serial Port (COM10)", false},
               {"COM3", "Communications Port (COM3)", false},
               {"COM4", "Ｋ８ポート", false}};
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    std::wstring heading;
    WhenDialogUp([&](HWND dialog) {
        const HWND list = ::GetDlgItem(dialog, IDC_PORT_LIST);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(::GetWindowLongW(list, GWL_STYLE) & LVS_REPORT);
        for (int row = 0; row < ListView_GetItemCount(list); ++row) {
            wchar_t name[64] = {}, description[260] = {};
            ListView_GetItemText(list, row, 0, name, 64);
            ListView_GetItemText(list, row, 1, description, 260);
            rows.emplace_back(name, description);
        }
        wchar_t text[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        ::SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        heading = text;
        // The first row is selected to begin with; the user takes the last.
        EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
        ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Click(dialog, IDOK);
    });
    m_frame->Session().OnCommand(res::ID_PORT_SETTINGS);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"COM3", L"Communications Port "},
        {L"COM4", L"Ｋ８ポート"},
        {L"COM10", L"USB Serial Port "}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(heading, L"COMポート番号");
    EXPECT_EQ(m_frame->GetPaneText(1), L"COM10");

    // Open again: the port chosen is the one selected; Cancel keeps it.
    int selected = -1;
    WhenDialogUp([&](HWND dialog) {
        selected = ListView_GetNextItem(::GetDlgItem(dialog, IDC_PORT_LIST), -1, LVNI_SELECTED);
        Click(dialog, IDCANCEL);
    });
    m_frame->Session().OnCommand(res::ID_PORT_SETTINGS);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(m_frame->GetPaneText(1), L"COM10");

    // No port at all: the message says so, no dialog.
    m_ports.clear();
    std::wstring text;
    AnswerMessage(text, IDOK);
    m_frame->Session().OnCommand(res::ID_PORT_SETTINGS);
    EXPECT_EQ(text, w32::LoadText(res::IDS_NO_COM_PORT));
}

TEST_F(Win32Shell, AReceptionRunsThroughTheWaitDialogIntoTheView) {
    m_ports = {{"COM5", "Test Port (COM5)", false}};
    ChoosePort(L"COM5");
    ExpectCommandsAsSession();
    EXPECT_TRUE(MenuEnabled(res::ID_FILE_OPEN));
    EXPECT_FALSE(ButtonEnabled(res::ID_RECEIVE_STOP));

    // Nothing arrives: the wait dialog, cancelled by the user, ends the reception.
    std::wstring prompt;
    bool openWhileWaiting = true;
    WhenDialogUp([&](HWND dialog) {
        prompt = TextOf(::GetDlgItem(dialog, IDC_WAIT_PROMPT));
        EXPECT_TRUE(m_frame->IsDialogUp());
        openWhileWaiting = MenuEnabled(res::ID_FILE_OPEN) || ButtonEnabled(res::ID_FILE_OPEN);
        ExpectCommandsAsSession();
        Click(dialog, IDCANCEL);
    });
    m_frame->Session().OnCommand(res::ID_RECEIVE_START);
    ASSERT_TRUE(PumpUntil(
        [&] { return !prompt.empty() && m_frame->Session().IsCommandEnabled(res::ID_FILE_OPEN); }));
    EXPECT_EQ(prompt, w32::LoadText(res::IDS_WAIT_PROMPT));
    EXPECT_FALSE(openWhileWaiting);
    EXPECT_EQ(::GetFocus(), m_frame->View().Handle()) << "the window has the focus back";
    ExpectCommandsAsSession();

    // The sample arrives: the wait dialog closes by itself, the history fills the view and
    // follows its end, and the end is reported.
    CTestDevice::s_stream = ReadAll(SamplePath("operation-history.prn"));
    ASSERT_FALSE(CTestDevice::s_stream.empty());
    std::wstring finished;
    WhenDialogUp([](HWND) {}); // the wait dialog, which ends by itself
    WhenDialogUp([&](HWND box) {
        finished = TextOf(::GetDlgItem(box, 0xFFFF));
        const POINT position = m_frame->View().GetScrollPosition();
        EXPECT_EQ(position.y, m_frame->View().GetScrollLimit().y);
        EXPECT_GT(position.y, 0);
        Click(box, IDOK);
    });
    m_frame->Session().OnCommand(res::ID_RECEIVE_START);
    ASSERT_TRUE(PumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, w32::LoadText(res::IDS_RECEIVE_FINISHED));
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Session().IsCommandEnabled(res::ID_FILE_OPEN); }));

    // Saved under a name outside Shift-JIS, it equals the sample's history file.
    const std::string saved = Utf8PathOf("é😀.txt");
    m_fileAnswers.push_back(saved);
    m_frame->Session().OnCommand(res::ID_FILE_SAVE_AS);
    EXPECT_EQ(ReadAll(saved), ReadAll(SamplePath("operation-history.txt")));
    EXPECT_EQ(TextOf(m_frame->Handle()), L"é😀.txt - KLT");
}

TEST_F(Win32Shell, TheEndOfTheSessionKeepsTheHistoryInTheRecoveryFile) {
    m_ports = {{"COM5", "Test Port (COM5)", false}};
    ChoosePort(L"COM5");
    CTestDevice::s_stream = ReadAll(SamplePath("operation-history.prn"));
    // Windows ends the session while the history arrives.
    WhenDialogUp([](HWND) {}); // the wait dialog, which ends by itself
    m_frame->Session().OnCommand(res::ID_RECEIVE_START);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Session().Document().GetLineCount() > 0; }));
    EXPECT_TRUE(::SendMessageW(m_frame->Handle(), WM_QUERYENDSESSION, 0, 0));
    ::SendMessageW(m_frame->Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(m_frame->Session().ExitCode(), 128 + 15);
    EXPECT_EQ(m_frame->ExitCode(), 128 + 15);
    const std::string recovery = ReadAll(PathOf("recovery/unsaved-history.txt"));
    EXPECT_FALSE(recovery.empty());
    EXPECT_EQ(recovery, ReadAll(SamplePath("operation-history.txt")).substr(0, recovery.size()));
    EXPECT_FALSE(m_frame->Session().Controller().IsPortOpen());
    EXPECT_FALSE(m_frame->Session().Controller().IsReaderRunning());
}

TEST_F(Win32Shell, RecoveryLivesInTheUsersLocalAppData) {
    wchar_t local[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    EXPECT_EQ(Widen(RecoveryFolder()), std::wstring(local) + L"\\KLT");
}

TEST_F(Win32Shell, DroppedFilesOpenWhileIdle) {
    const std::string first = WriteHistory("first.txt", "one\r\n");
    const std::string second = WriteHistory("second.txt", "two\r\nthree\r\n");
    const auto drop = [this](const std::vector<std::string>& files) {
        std::wstring names;
        for (const std::string& file : files) {
            names += Widen(file) + L'\0';
        }
        names += L'\0';
        const HGLOBAL memory =
            ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
        auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(header + 1));
        ::GlobalUnlock(memory);
        ::SendMessageW(m_frame->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        Pump();
    };
    EXPECT_TRUE(::GetWindowLongW(m_frame->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    drop({first, second});
    EXPECT_EQ(m_frame->Session().Document().GetPathName(), second);
    EXPECT_EQ(m_frame->Session().Document().GetLineCount(), 2u);

    // While a reception waits for its data, nothing dropped is taken.
    m_ports = {{"COM5", "Test Port (COM5)", false}};
    ChoosePort(L"COM5");
    WhenDialogUp([&](HWND dialog) {
        EXPECT_FALSE(::GetWindowLongW(m_frame->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        drop({first});
        Click(dialog, IDCANCEL);
    });
    m_frame->Session().OnCommand(res::ID_RECEIVE_START);
    ASSERT_TRUE(PumpUntil(
        [&] { return s_acts.empty() && m_frame->Session().IsCommandEnabled(res::ID_FILE_OPEN); }));
    Pump();
    EXPECT_EQ(m_frame->Session().Document().GetPathName(), second);
}

TEST_F(Win32Shell, TheFlowsUseTheFileDialogs) {
    const std::string path = WriteHistory("履歴 ü.txt", "\x91\x80\x8d\xec\r\nline 2\r\n");
    m_fileAnswers.push_back(path);
    m_frame->Session().OnCommand(res::ID_FILE_OPEN);
    ASSERT_EQ(m_dialogs.size(), 1u);
    EXPECT_EQ(m_dialogs[0].first, kltapp::FileDialogKind::Open);
    EXPECT_EQ(m_frame->Session().Document().GetLineCount(), 2u);
    EXPECT_EQ(TextOf(m_frame->Handle()), L"履歴 ü.txt - KLT");

    // A file that is not there: the message names it.
    m_fileAnswers.push_back(PathOf("missing.txt"));
    std::wstring text;
    AnswerMessage(text, IDOK);
    m_frame->Session().OnCommand(res::ID_FILE_OPEN);
    EXPECT_NE(text.find(L"missing.txt"), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(L'\\'), std::wstring::npos) << "shown with the system's separators";
}

// A history with a line long enough to scroll sideways and more lines than the window shows.
class Win32ShellView : public Win32Shell {
protected:
    void OpenHistory(std::size_t lines, const std::string& longLine) {
        std::string bytes;
        for (std::size_t i = 0; i < lines; ++i) {
            bytes += (i == 1 ? longLine : "W W") + "\r\n";
        }
        m_fileAnswers.push_back(WriteHistory("view.txt", bytes));
        m_frame->Session().OnCommand(res::ID_FILE_OPEN);
        Pump();
    }

    // Which of the first cells of the view's top row hold ink, drawn as WM_PAINT draws.
    std::string InkedCells(int cells) {
        CKLTView& view = m_frame->View();
        RECT client;
        ::GetClientRect(view.Handle(), &client);
        EXPECT_LE(4 + cells * 8, client.right) << "cells beyond the window are not drawn";
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.right;
        info.bmiHeader.biHeight = -client.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HDC dc = ::CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ old = ::SelectObject(dc, bitmap);
        ::PatBlt(dc, 0, 0, client.right, client.bottom, BLACKNESS);
        view.Draw(dc, client);
        ::GdiFlush();
        std::string inked;
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (int cell = 0; cell < cells; ++cell) {
            bool ink = false;
            bool blank = true;
            for (int y = 0; y < 16; ++y) {
                for (int x = 4 + cell * 8; x < 12 + cell * 8; ++x) {
                    const std::uint32_t pixel = pixels[y * client.right + x] & 0xFFFFFF;
                    ink = ink || ((pixel >> 8) & 0xFF) < 0x80;
                    blank = blank && pixel == 0xFFFFFF;
                }
            }
            inked += ink ? '#' : blank ? '.' : '?';
        }
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        return inked;
    }
};

TEST_F(Win32ShellView, ScrollStepsAreATenthAndAHundredthOfTheExtent) {
    OpenHistory(200, std::string(100, 'x'));
    CKLTView& view = m_frame->View();
    const viewgeom::Size total = view.GetTotalSize();
    EXPECT_EQ(total, viewgeom::TotalSize(100, 200));
    RECT client;
    ::GetClientRect(view.Handle(), &client);
    EXPECT_EQ(view.GetScrollLimit().y, total.cy - client.bottom);
    EXPECT_EQ(view.GetScrollLimit().x, total.cx - client.right);

    const HWND window = view.Handle();
    ::SendMessageW(window, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition().y, total.cy / 10);
    ::SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition().y, total.cy / 10 + total.cy / 100);
    ::SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y);
    ::SendMessageW(window, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y) << "never beyond the end";
    ::SendMessageW(window, WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition().x, total.cx / 10);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS | SIF_RANGE;
    ::GetScrollInfo(window, SB_VERT, &info);
    EXPECT_EQ(info.nPos, view.GetScrollLimit().y);
    EXPECT_EQ(info.nMax, total.cy - 1);

    // A new history starts at the top; following the end goes to the bottom.
    m_frame->ResetView();
    EXPECT_EQ(view.GetScrollPosition().y, 0);
    m_frame->FollowTheEnd(true);
    EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y);
    EXPECT_EQ(view.GetScrollPosition().x, 0);
}

TEST_F(Win32ShellView, CellsArePaintedWhereTheirBytesAre) {
    // Line 1: "W W" and a double-byte character (two cells), then far right one more "W".
    // Every cell of a line is painted opaque over what was there.
    std::string longLine = "W W\x82\xa0 ";
    longLine += std::string(5000 - longLine.size(), ' ') + "W" + std::string(100, ' ');
    OpenHistory(100, longLine);
    CKLTView& view = m_frame->View();
    view.ScrollToPosition(0, 16);
    EXPECT_EQ(InkedCells(8), "#.###...");
    // Scrolled sideways near the end of the long line, only its last cells are drawn.
    view.ScrollToPosition(8 * 4990, 16);
    ASSERT_EQ(view.GetScrollPosition().x, 8 * 4990);
    EXPECT_EQ(InkedCells(12), std::string(10, '.') + "#.");
}

// The edit commands: the keys of the command table, the selection on the clipboard, finding.
class Win32ShellEdit : public Win32Shell {
protected:
    // Lines of Shift-JIS bytes; the rest of the history is filler "W W".
    void OpenLines(std::size_t lines, const std::map<std::size_t, std::string>& special) {
        std::string bytes;
        for (std::size_t i = 0; i < lines; ++i) {
            const auto found = special.find(i);
            bytes += (found != special.end() ? found->second : "W W") + "\r\n";
        }
        m_fileAnswers.push_back(WriteHistory("edit.txt", bytes));
        m_frame->Session().OnCommand(res::ID_FILE_OPEN);
        Pump();
    }

    // A key as the message loop gets it, in the view.
    bool PressInView(WPARAM key) {
        MSG message{m_frame->View().Handle(), WM_KEYDOWN, key, 1, 0, {0, 0}};
        return m_frame->PreTranslateMessage(message);
    }

    static std::optional<std::wstring> Clipboard() {
        if (!::OpenClipboard(nullptr)) {
            return std::nullopt;
        }
        std::optional<std::wstring> text;
        if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(::GlobalLock(data));
            ::GlobalUnlock(data);
        }
        ::CloseClipboard();
        return text;
    }

    histsel::Selection Selected() { return m_frame->View().Selection()->Get(); }
};

TEST_F(Win32ShellEdit, TheCommandTablesKeysBecomeTheAcceleratorTable) {
    struct Case {
        const char* text;
        BYTE fVirt;
        WORD key;
    };
    const Case cases[] = {
        {"Ctrl+C", FVIRTKEY | FCONTROL, 'C'},
        {"Shift+F3", FVIRTKEY | FSHIFT, VK_F3},
        {"F12", FVIRTKEY, VK_F12},
        {"Ctrl+Shift+Alt+7", FVIRTKEY | FCONTROL | FSHIFT | FALT, '7'},
        {"Ctrl+", 0, 0},
        {"F25", 0, 0},
        {"F3x", 0, 0},
        {"Ctrl+c", 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ACCEL> accel = w32::ParseAccelerator(c.text, 7);
        ASSERT_EQ(accel.has_value(), c.key != 0) << c.text;
        if (accel) {
            EXPECT_EQ(accel->fVirt, c.fVirt) << c.text;
            EXPECT_EQ(accel->key, c.key) << c.text;
            EXPECT_EQ(accel->cmd, 7) << c.text;
        }
    }

    std::vector<ACCEL> table(16);
    table.resize(static_cast<std::size_t>(::CopyAcceleratorTableW(
        m_frame->Accelerators(), table.data(), static_cast<int>(table.size()))));
    std::set<std::tuple<int, int, unsigned>> keys;
    for (const ACCEL& accel : table) {
        keys.insert({accel.fVirt & ~0x80, accel.key, accel.cmd}); // 0x80: the table's last entry
    }
    const std::set<std::tuple<int, int, unsigned>> expected{
        {FVIRTKEY | FCONTROL, 'C', res::ID_EDIT_COPY},
        {FVIRTKEY | FCONTROL, 'A', res::ID_EDIT_SELECT_ALL},
        {FVIRTKEY | FCONTROL, 'F', res::ID_EDIT_FIND},
        {FVIRTKEY, VK_F3, res::ID_EDIT_REPEAT},
        {FVIRTKEY | FSHIFT, VK_F3, res::ID_EDIT_FIND_PREVIOUS},
    };
    EXPECT_EQ(keys, expected);
}

TEST_F(Win32ShellEdit, SelectAllThenCopyPutsTheHistoryOnTheClipboardWithCrLf) {
    // "AＢ", "漢字", an empty line, "ﾃﾞｰﾀ".
    OpenLines(4, {{0, "A\x82\x61"}, {1, "\x8a\xbf\x8e\x9a"}, {2, ""}, {3, "\xc3\xde\xb0\xc0"}});
    m_frame->Session().OnCommand(res::ID_EDIT_SELECT_ALL);
    m_frame->Session().OnCommand(res::ID_EDIT_COPY);
    EXPECT_EQ(Clipboard(), L"A\uFF22\r\n\u6F22\u5B57\r\n\r\n\uFF83\uFF9E\uFF70\uFF80");
}

TEST_F(Win32ShellEdit, FindSelectsTheMatchAcrossWidthsAndF3MovesOn) {
    const std::string fullWidth = "x \x82\x61\x82\x51\x82\x4f\x82\x54 y"; // "x Ｂ２０５ y"
    OpenLines(200, {{20, fullWidth}, {150, "b205"}, {170, fullWidth}});
    m_frame->Session().OnCommand(res::ID_EDIT_FIND);
    const HWND dialog = m_frame->FindDialog().Handle();
    ASSERT_TRUE(m_frame->FindDialog().IsVisible());
    EXPECT_EQ(TextOf(dialog), Widen(res::LoadString(res::IDS_FIND_TITLE)));
    EXPECT_EQ(TextOf(::GetDlgItem(dialog, IDCANCEL)), Widen(res::LoadString(res::IDS_FIND_CLOSE)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_FIND_NEXT))) << "nothing to find yet";

    ::SetDlgItemTextW(dialog, IDC_FIND_TEXT, L"B205");
    Click(dialog, IDC_FIND_NEXT);
    EXPECT_EQ(Selected(), (histsel::Selection{{20, 2}, {20, 10}}));
    EXPECT_EQ(m_frame->GetPaneText(0), L"3 件中 1 件目");
    m_frame->Session().OnCommand(res::ID_EDIT_COPY);
    EXPECT_EQ(Clipboard(), L"\uFF22\uFF12\uFF10\uFF15");

    // F3 in the history finds the next, scrolled into view.
    ASSERT_TRUE(PressInView(VK_F3));
    EXPECT_EQ(Selected(), (histsel::Selection{{150, 0}, {150, 4}}));
    EXPECT_EQ(m_frame->GetPaneText(0), L"3 件中 2 件目");
    CKLTView& view = m_frame->View();
    RECT client;
    ::GetClientRect(view.Handle(), &client);
    EXPECT_GE(viewgeom::LineTop(150), view.GetScrollPosition().y);
    EXPECT_LE(viewgeom::LineTop(150) + viewgeom::ROW_HEIGHT,
              view.GetScrollPosition().y + client.bottom);

    Click(dialog, IDC_FIND_PREVIOUS);
    EXPECT_EQ(Selected(), (histsel::Selection{{20, 2}, {20, 10}}));
    ::SetDlgItemTextW(dialog, IDC_FIND_TEXT, L"nowhere");
    Click(dialog, IDC_FIND_NEXT);
    EXPECT_EQ(m_frame->GetPaneText(0), L"「nowhere」は見つかりませんでした。");
    Click(dialog, IDCANCEL);
    EXPECT_FALSE(m_frame->FindDialog().IsVisible());
}

TEST_F(Win32ShellEdit, ReceivedLinesMoveTheViewOnlyWhileItShowsTheEnd) {
    OpenLines(200, {});
    CKLTView& view = m_frame->View();
    const auto receive = [this] {
        m_frame->Session().Document().AppendText("more\r\nmore\r\n");
        m_frame->FollowTheEnd(true);
    };
    receive();
    EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y);

    ::SendMessageW(view.Handle(), WM_VSCROLL, SB_PAGEUP, 0);
    const LONG scrolledTo = view.GetScrollPosition().y;
    receive();
    EXPECT_EQ(view.GetScrollPosition().y, scrolledTo) << "stays where the user put it";
    EXPECT_EQ(view.GetTotalSize(), viewgeom::TotalSize(4, 204));

    // Ctrl+End goes to the end and follows it again.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageW(view.Handle(), WM_KEYDOWN, VK_END, 1);
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    receive();
    EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y);
    EXPECT_EQ(view.GetTotalSize().cy, viewgeom::TotalSize(4, 206).cy);
}

TEST_F(Win32ShellEdit, KeysInAModalDialogStayTheDialogs) {
    OpenLines(3, {});
    bool translated = true;
    WhenDialogUp([&](HWND box) {
        translated = PressInView(VK_F3);
        Click(box, IDOK);
    });
    m_frame->Session().OnCommand(res::ID_APP_ABOUT);
    EXPECT_FALSE(translated);
}

TEST_F(Win32ShellEdit, TheTextCursorShowsWhereTheCursorIsWhileTheViewHasTheFocus) {
    OpenLines(200, {{2, "AB\x8a\xbf"}}); // "AB漢"
    CKLTView& view = m_frame->View();
    const auto textCursor = [] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(::GetCurrentThreadId(), &info);
        return std::pair{info.hwndCaret, info.rcCaret};
    };
    ::SetFocus(view.Handle());
    // A click on the left of the third cell: before the double-byte character.
    ::SendMessageW(view.Handle(), WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM(4 + 2 * 8 + 2, 2 * 16 + 5));
    ::SendMessageW(view.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(4 + 2 * 8 + 2, 2 * 16 + 5));
    EXPECT_EQ(textCursor().first, view.Handle());
    const RECT at = textCursor().second;
    EXPECT_EQ((std::array{at.left, at.top, at.right, at.bottom}),
              (std::array<LONG, 4>{4 + 2 * 8, 2 * 16, 4 + 2 * 8 + 2, 3 * 16}))
        << "two pixels wide, a row high";
    ::SendMessageW(view.Handle(), WM_KEYDOWN, VK_END, 1);
    EXPECT_EQ(textCursor().second.left, 4 + 4 * 8) << "after the character's two cells";
    // Scrolled by the bar, the text moves and the text cursor with it.
    ::SendMessageW(view.Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    ASSERT_EQ(view.GetScrollPosition().y, 32);
    EXPECT_EQ(textCursor().second.top, 2 * 16 - 32);

    ::SetFocus(m_frame->ToolBar());
    EXPECT_EQ(textCursor().first, nullptr) << "no text cursor without the focus";
    ::SetFocus(view.Handle());
    EXPECT_EQ(textCursor().first, view.Handle());
}

TEST_F(Win32ShellEdit, AThirdClickRightAfterADoubleClickSelectsTheLine) {
    OpenLines(5, {{1, "one two"}});
    const HWND view = m_frame->View().Handle();
    const auto click = [view](UINT message, int row) {
        const LPARAM at = MAKELPARAM(4 + 5 * 8 + 2, row * 16 + 5); // in "two"
        ::SendMessageW(view, message, MK_LBUTTON, at);
        ::SendMessageW(view, WM_LBUTTONUP, 0, at);
    };
    click(WM_LBUTTONDOWN, 1);
    click(WM_LBUTTONDBLCLK, 1);
    EXPECT_EQ(Selected().Begin(), (histsel::TextPos{1, 4}));
    EXPECT_EQ(Selected().End(), (histsel::TextPos{1, 7}));
    click(WM_LBUTTONDOWN, 1);
    EXPECT_EQ(Selected().Begin(), (histsel::TextPos{1, 0}));
    EXPECT_EQ(Selected().End(), (histsel::TextPos{2, 0})) << "with its line end";
    // Away from the double-click, the third click is a click of its own.
    click(WM_LBUTTONDBLCLK, 1);
    click(WM_LBUTTONDOWN, 3);
    EXPECT_TRUE(Selected().Empty());
    EXPECT_EQ(Selected().caret, (histsel::TextPos{3, 3})) << "the end of \"W W\"";
}

TEST_F(Win32ShellView, TheSelectionIsDrawnInverted) {
    OpenHistory(100, "W W  ");
    CKLTView& view = m_frame->View();
    view.ScrollToPosition(0, 16);
    EXPECT_EQ(InkedCells(5), "#.#..");
    view.Select({1, 1}, {1, 3});
    EXPECT_EQ(InkedCells(5), "###..") << "the blank between the letters turns black";
    view.Select({1, 1}, {2, 0});
    EXPECT_EQ(InkedCells(5), "#####") << "on to the line's end";
}

// A picture of what draw paints over background: 32-bit pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }
    // On a white sheet: a glyph drawn small may leave only grey.
    bool Ink(int x, int y) const { return At(x, y) != 0xFFFFFF; }
};

template <class Draw> Picture Paint(int width, int height, COLORREF background, Draw draw) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    const HBRUSH brush = ::CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    ::FillRect(dc, &all, brush);
    draw(dc);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    Picture picture{width, height, std::vector<std::uint32_t>(pixels, pixels + width * height)};
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteObject(brush);
    ::DeleteDC(dc);
    return picture;
}

// A printed page drawn on a grey sheet at 150 dpi with unprintable margins: the white boxes of
// the cells land at their millimetres from the paper's edge.
TEST(Win32ShellPrint, CellsLandAtTheirMillimetresWhateverTheMargins) {
    CKLTDoc document;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "AAAA\r\n";
    }
    document.AppendText(text);
    ASSERT_EQ(document.GetLineCount(), 300u);
    const PrinterMetrics metrics{150, 150, 30, 45}; // 5.08 mm and 7.62 mm of margin
    const int width = 1240 - 60;
    const int height = 1754 - 90;
    const Picture page = Paint(width, height, RGB(128, 128, 128), [&](HDC dc) {
        w32::DrawHistoryPage(dc, document, 1, 2, metrics, width);
    });
    const auto white = [&](int x, int y) { return page.At(x, y) == 0xFFFFFF; };
    const auto mmX = [&](int x) { return (x + metrics.nPhysicalOffsetX) * 25.4 / 150; };
    const auto mmY = [&](int y) { return (y + metrics.nPhysicalOffsetY) * 25.4 / 150; };
    // The first white pixel along a row from a place, and down a column.
    const auto rightTo = [&](int x, int y) {
        while (x < width && !white(x, y)) {
            ++x;
        }
        return x;
    };
    const auto downTo = [&](int x, int y) {
        while (y < height && !white(x, y)) {
            ++y;
        }
        return y;
    };
    const int top = downTo(rightTo(0, 200) + 1, 0);
    EXPECT_NEAR(mmY(top), 15.0, 0.5);
    const int row = top + 1;
    const int column1 = rightTo(0, row);
    EXPECT_NEAR(mmX(column1), 30.0, 0.5);
    const int column2 = rightTo(column1 + 4 * 8, row);
    EXPECT_NEAR(mmX(column2), 86.0, 0.5);
    const int column3 = rightTo(column2 + 4 * 8, row);
    EXPECT_NEAR(mmX(column3), 141.0, 0.5);
    // 95 rows to a column: the last one's box ends where the 96th would begin.
    const PagePlaces places = ComputePagePlaces(metrics);
    EXPECT_TRUE(white(column1 + 1, top + 94 * places.nLineStep + 1));
    EXPECT_FALSE(white(column1 + 1, top + 95 * places.nLineStep + 1));
    // The counter "01 / 02": seven cells from 105 mm, at 280 mm.
    const int counterRow = places.nFooterY + 1;
    const int counter = rightTo(0, counterRow);
    EXPECT_NEAR(mmX(counter), 105.0, 0.5);
    EXPECT_NEAR(mmY(downTo(counter + 1, places.nFooterY - 10)), 280.0, 0.5);
    EXPECT_TRUE(white(counter + 7 * places.nFontWidth - 1, counterRow));
    EXPECT_FALSE(white(counter + 7 * places.nFontWidth + 1, counterRow));
}

// What a window shows: the pixels of its client area.
Picture WindowPixels(HWND window) {
    RECT client;
    ::GetClientRect(window, &client);
    return Paint(client.right, client.bottom, RGB(0, 0, 0), [&](HDC dc) {
        const HDC shown = ::GetDC(window);
        ::BitBlt(dc, 0, 0, client.right, client.bottom, shown, 0, 0, SRCCOPY);
        ::ReleaseDC(window, shown);
    });
}

// Scrolls and lines arriving while the view follows the end move the pixels it shows and paint
// only what changed; what the window then shows is what a repaint of the whole view shows, with
// a selection moved along, scrolled sideways, in a history shorter than the window and after
// more lines at once than the window holds.
TEST_F(Win32ShellView, ArrivingLinesLeaveTheWindowAsAWholeRepaintPaintsIt) {
    struct Case {
        const char* what;
        std::size_t lines;
        LONG x;
        std::vector<std::string> arrivals;
    };
    std::string many;
    for (int i = 0; i < 40; ++i) {
        many += "line " + std::to_string(i) + "\r\n";
    }
    const Case cases[] = {
        {"at the end", 100, 0, {"AB\x8a\xbf\r\n", "W\r\nWW W\r\npart", "ial\r\n"}},
        {"scrolled sideways", 100, 8 * 3 + 5, {"xyzzy\r\n", "x\r\ny\r\n"}},
        {"a short history", 3, 0, {"one\r\n", "two\r\nthree\r\n"}},
        {"more lines than the window holds", 100, 0, {many, "W\r\n"}},
    };
    CKLTView& view = m_frame->View();
    const HWND window = view.Handle();
    for (const Case& c : cases) {
        m_frame->Session().Document().SetModifiedFlag(false);
        OpenHistory(c.lines, std::string(60, 'x') + "\x82\xa0");
        ::SetFocus(m_frame->ToolBar()); // no blinking text cursor in the pixels
        // The last two lines selected: drawn inverted, moved with the pixels.
        view.Select({c.lines - 2, 1}, {c.lines - 1, 99});
        view.ScrollToPosition(0, INT_MAX);
        m_frame->FollowTheEnd(true);
        ::UpdateWindow(window);
        view.ScrollToPosition(c.x, INT_MAX); // sideways, its pixels moved too
        ::UpdateWindow(window);
        const POINT before = view.GetScrollPosition();
        for (const std::string& text : c.arrivals) {
            m_frame->Session().Document().AppendText(text);
            m_frame->FollowTheEnd(true);
            ::UpdateWindow(window);
        }
        EXPECT_EQ(view.GetScrollPosition().x, before.x) << c.what;
        EXPECT_EQ(view.GetScrollPosition().y, view.GetScrollLimit().y) << c.what;
        const Picture shown = WindowPixels(window);
        ::InvalidateRect(window, nullptr, FALSE);
        ::UpdateWindow(window);
        const Picture whole = WindowPixels(window);
        ASSERT_NE(std::count(whole.pixels.begin(), whole.pixels.end(), whole.pixels[0]),
                  static_cast<std::ptrdiff_t>(whole.pixels.size()))
            << "the window's pixels can be read";
        int wrong = 0;
        for (int y = 0; y < whole.height && wrong == 0; ++y) {
            for (int x = 0; x < whole.width && wrong == 0; ++x) {
                if (shown.At(x, y) != whole.At(x, y)) {
                    ++wrong;
                    ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " of row "
                                  << (y + view.GetScrollPosition().y) / 16;
                }
            }
        }
    }
}

// Where the ink of a page begins, in millimetres from the paper's edge: the top of the first
// row, the left edge of that row in each column's stretch of the sheet, and the counter's top
// left corner; -1 where there is none. paper: where the sheet lies in the picture (it may reach
// beyond it).
struct InkPlaces {
    double top = -1;
    double columns[3] = {-1, -1, -1};
    double counterTop = -1;
    double counterLeft = -1;
};

InkPlaces FindInk(const Picture& picture, const RECT& paper, double widthMm, double heightMm) {
    const double mmX = widthMm / (paper.right - paper.left);
    const double mmY = heightMm / (paper.bottom - paper.top);
    const auto xOf = [&](double mm) {
        return std::clamp(static_cast<int>(paper.left + mm / mmX), 0, picture.width);
    };
    const auto yOf = [&](double mm) {
        return std::clamp(static_cast<int>(paper.top + mm / mmY), 0, picture.height);
    };
    // The first row, and the first column, holding ink within [left, right) x [top, bottom).
    const auto firstRow = [&](int left, int right, int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (picture.Ink(x, y)) {
                    return y;
                }
            }
        }
        return -1;
    };
    const auto firstColumn = [&](int left, int right, int top, int bottom) {
        for (int x = left; x < right; ++x) {
            for (int y = top; y < bottom; ++y) {
                if (picture.Ink(x, y)) {
                    return x;
                }
            }
        }
        return -1;
    };
    InkPlaces ink;
    const int rowBand = static_cast<int>(1.0 / mmY) + 1; // 1 mm: within one printed row
    const int top = firstRow(xOf(0), xOf(widthMm), yOf(0), yOf(275));
    if (top >= 0) {
        ink.top = (top - paper.top) * mmY;
        const double stretches[] = {0, 58, 113, widthMm};
        for (int c = 0; c < 3; ++c) {
            const int x = firstColumn(xOf(stretches[c]), xOf(stretches[c + 1]), top, top + rowBand);
            ink.columns[c] = x < 0 ? -1 : (x - paper.left) * mmX;
        }
    }
    // Below the columns' last row, which ends at 272 mm.
    const int counterTop = firstRow(xOf(0), xOf(widthMm), yOf(275), yOf(heightMm));
    if (counterTop >= 0) {
        ink.counterTop = (counterTop - paper.top) * mmY;
        ink.counterLeft =
            (firstColumn(xOf(0), xOf(widthMm), counterTop, counterTop + rowBand) - paper.left) *
            mmX;
    }
    return ink;
}

// The preview of a two-page history on a 150 dpi printer with unprintable margins: its pages,
// turned by the keys and the buttons, show the ink of the printed pages at the same places of
// a white sheet on grey; closed, it gives the keys back to the main window.
TEST_F(Win32Shell, ThePreviewShowsThePrintedPagesAndTurnsThem) {
    std::string history;
    for (int i = 0; i < 300; ++i) {
        history += "AAAA\r\n";
    }
    m_fileAnswers.push_back(WriteHistory("preview.txt", history));
    m_frame->Session().OnCommand(res::ID_FILE_OPEN);
    const PrinterMetrics metrics{150, 150, 30, 45};
    m_previewPrinter = w32::PreviewPrinter{metrics, {1240, 1754}, {1180, 1664}};
    const double widthMm = 1240 * 25.4 / 150;
    const double heightMm = 1754 * 25.4 / 150;

    // The printed page 1: what the print path draws on the printable area.
    const CKLTDoc& document = m_frame->Session().Document();
    const InkPlaces printed =
        FindInk(Paint(1180, 1664, RGB(255, 255, 255),
                      [&](HDC dc) { w32::DrawHistoryPage(dc, document, 1, 2, metrics, 1180); }),
                RECT{-30, -45, 1240 - 30, 1754 - 45}, widthMm, heightMm);
    ASSERT_NEAR(printed.columns[0], 30, 1) << "the measure finds the printed ink";
    ASSERT_NEAR(printed.columns[2], 141, 1);
    ASSERT_NEAR(printed.counterLeft, 105, 1);

    struct Shown {
        std::wstring label;
        bool previous = false;
        bool next = false;
        InkPlaces ink;
        double pixelMm = 0; // a pixel of the preview on the paper
    };
    std::vector<Shown> shown;
    bool ownerDisabled = false;
    WhenDialogUp([&](HWND preview) {
        ownerDisabled = !::IsWindowEnabled(m_frame->Handle());
        EXPECT_EQ(TextOf(preview), L"印刷プレビュー");
        ::ShowWindow(preview, SW_MAXIMIZE); // as large as the screen lets it be
        const HWND sheet = ::GetDlgItem(preview, IDC_PREVIEW_SHEET);
        const auto look = [&] {
            RECT client;
            ::GetClientRect(sheet, &client);
            const Picture picture = Paint(client.right, client.bottom, RGB(0, 0, 0), [&](HDC dc) {
                ::SendMessageW(sheet, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
            });
            EXPECT_EQ(picture.At(1, 1), 0x808080u) << "grey around the sheet";
            // The white sheet, found along the middle row and column.
            RECT paper{0, 0, picture.width, picture.height};
            const auto white = [&](int x, int y) { return picture.At(x, y) == 0xFFFFFF; };
            while (paper.left < picture.width && !white(paper.left, picture.height / 2)) {
                ++paper.left;
            }
            while (paper.right > 0 && !white(paper.right - 1, picture.height / 2)) {
                --paper.right;
            }
            while (paper.top < picture.height && !white(picture.width / 2, paper.top)) {
                ++paper.top;
            }
            while (paper.bottom > 0 && !white(picture.width / 2, paper.bottom - 1)) {
                --paper.bottom;
            }
            // The sheet fills the window but for a margin, at the paper's shape.
            EXPECT_TRUE(paper.right - paper.left >= client.right - 24 - 1 ||
                        paper.bottom - paper.top >= client.bottom - 24 - 1)
                << paper.right - paper.left << " x " << paper.bottom - paper.top;
            EXPECT_NEAR(static_cast<double>(paper.bottom - paper.top) / (paper.right - paper.left),
                        1754.0 / 1240, 0.01);
            shown.push_back({TextOf(::GetDlgItem(preview, IDC_PREVIEW_PAGE)),
                             ::IsWindowEnabled(::GetDlgItem(preview, IDC_PREVIEW_PREVIOUS)) != 0,
                             ::IsWindowEnabled(::GetDlgItem(preview, IDC_PREVIEW_NEXT)) != 0,
                             FindInk(picture, paper, widthMm, heightMm),
                             widthMm / (paper.right - paper.left)});
        };
        const auto press = [&](WPARAM key) { ::SendMessageW(preview, WM_KEYDOWN, key, 1); };
        look();
        press(VK_NEXT);
        look();
        press(VK_NEXT); // no page after the last
        press(VK_HOME);
        look();
        press(VK_END);
        Click(preview, IDC_PREVIEW_PREVIOUS);
        look();
        // Esc on a button, through the preview's own loop, closes it.
        ::PostMessageW(::GetDlgItem(preview, IDC_PREVIEW_PRINT), WM_KEYDOWN, VK_ESCAPE, 1);
    });
    m_frame->Session().OnCommand(res::ID_FILE_PRINT_PREVIEW);
    EXPECT_TRUE(s_acts.empty()) << "the preview came up";
    EXPECT_TRUE(ownerDisabled) << "modal to the main window";
    ASSERT_EQ(shown.size(), 4u);
    const std::wstring labels[] = {L"1 / 2 ページ", L"2 / 2 ページ", L"1 / 2 ページ",
                                   L"1 / 2 ページ"};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].label, labels[i]) << i;
        EXPECT_EQ(shown[i].previous, i == 1) << i;
        EXPECT_EQ(shown[i].next, i != 1) << i;
    }
    // Page 1 where the paper has it, within two of the preview's pixels; page 2 holds only
    // column 1's first rows.
    const InkPlaces& first = shown[0].ink;
    const double within = 2 * shown[0].pixelMm;
    EXPECT_LT(within, 1.0) << "the sheet is large enough to tell cells apart";
    EXPECT_NEAR(first.top, printed.top, within);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(first.columns[c], printed.columns[c], within) << c;
    }
    EXPECT_NEAR(first.counterTop, printed.counterTop, within);
    EXPECT_NEAR(first.counterLeft, printed.counterLeft, within);
    EXPECT_NEAR(shown[1].ink.columns[0], printed.columns[0], within);
    EXPECT_EQ(shown[1].ink.columns[1], -1);
    EXPECT_EQ(shown[1].ink.columns[2], -1);
    EXPECT_NEAR(shown[1].ink.counterLeft, printed.counterLeft, within);

    EXPECT_TRUE(::IsWindowEnabled(m_frame->Handle()));
    EXPECT_EQ(::GetActiveWindow(), m_frame->Handle());
    EXPECT_EQ(::GetFocus(), m_frame->View().Handle()) << "the keys are the history's again";

    // Without a printer there is no paper to show: the message says so.
    m_previewPrinter.reset();
    std::wstring text;
    AnswerMessage(text, IDOK);
    m_frame->Session().OnCommand(res::ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(text, w32::LoadText(res::IDS_NO_PRINTER));
}

TEST_F(Win32Shell, ALaterStartHandsItsFileToTheRunningCopy) {
    const std::wstring name = L"KLT-test-" + std::to_wstring(::GetCurrentProcessId());
    CSingleInstance first(name);
    ASSERT_TRUE(first.Acquire());
    first.MarkWindow(m_frame->Handle());
    CSingleInstance later(name);
    EXPECT_FALSE(later.Acquire());
    EXPECT_EQ(later.FindRunningWindow(), m_frame->Handle());

    const std::string path = WriteHistory("handed.txt", "handed over\r\n");
    EXPECT_TRUE(later.HandOver(path, 0));
    Pump();
    EXPECT_EQ(m_frame->Session().Document().GetPathName(), path);

    // Anything else sent to the window is no request.
    COPYDATASTRUCT data{CMainFrame::COPYDATA_HANDOVER, 5, const_cast<char*>("junk\n")};
    EXPECT_FALSE(
        ::SendMessageW(m_frame->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

TEST(Win32ShellRegistration, OnlyTheInstalledCopyRegistersAndTxtKeepsItsDefault) {
    struct Case {
        const wchar_t* exe;
        const wchar_t* installDir;
        bool installed;
    };
    const Case cases[] = {
        {L"C:\\Users\\u\\AppData\\Local\\Programs\\KLT\\klt.exe",
         L"c:\\users\\U\\appdata\\local\\programs\\klt", true},
        {L"C:\\Programs\\KLT\\klt.exe", L"C:\\Programs\\KLT\\", true},
        {L"C:\\Downloads\\klt-portable\\klt.exe", L"C:\\Programs\\KLT", false},
        {L"C:\\Programs\\KLT\\sub\\klt.exe", L"C:\\Programs\\KLT", false},
        {L"C:\\Programs\\KLT\\klt.exe", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w32::IsInstalledCopy(c.exe, c.installDir), c.installed) << Narrow(c.exe);
    }

    const std::wstring root = L"Software\\KLT-test-" + std::to_wstring(::GetCurrentProcessId());
    HKEY classes = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &classes, nullptr),
              ERROR_SUCCESS);
    ::RegSetKeyValueW(classes, L".txt", nullptr, REG_SZ, L"txtfile", 16);
    const std::wstring exe = L"C:\\Program Files\\KLT é\\klt.exe";
    EXPECT_TRUE(w32::RegisterShell(classes, exe));
    const auto value = [classes](const wchar_t* key, const wchar_t* name) {
        wchar_t text[512] = {};
        DWORD size = sizeof text;
        if (::RegGetValueW(classes, key, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS) {
            return std::wstring(L"<none>");
        }
        return std::wstring(text);
    };
    EXPECT_EQ(value(L"KLT.Document\\shell\\open\\command", nullptr),
              L"\"C:\\Program Files\\KLT é\\klt.exe\" \"%1\"");
    EXPECT_EQ(value(L"KLT.Document\\DefaultIcon", nullptr), exe + L",0");
    EXPECT_EQ(value(L".txt\\OpenWithProgids", L"KLT.Document"), L"");
    EXPECT_EQ(value(L".txt", nullptr), L"txtfile");
    EXPECT_EQ(value(L"KLT.Document\\shell\\print\\command", nullptr), L"<none>");
    ::RegCloseKey(classes);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    return RUN_ALL_TESTS();
}
