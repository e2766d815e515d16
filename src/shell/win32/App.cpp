/*
 * Starts and runs klt.exe. It sets the taskbar id, loads the common controls, narrows the
 * arguments to UTF-8 to find the file, and hands that file to a running copy when one answers.
 * Otherwise it creates the main frame, starts its session and pumps messages until WM_QUIT. A
 * nonzero exit code from the session wins over the loop's.
 */
#include "shell/win32/App.h"

#include "core/app/HandOver.h"
#include "core/res/Strings.h"
#include "shell/win32/MainFrame.h"
#include "shell/win32/ShellRegistration.h"
#include "shell/win32/SingleInstance.h"
#include "shell/win32/Text.h"

#include <commctrl.h>
#include <shlobj.h>

namespace {

using SetAppIdFunction = HRESULT(WINAPI*)(PCWSTR);

// The taskbar groups the app's windows under this id, whatever the exe's path.
void SetAppUserModelId() {
    // The function is looked up at run time, so a shell32 without this export just leaves the id
    // unset.
    const auto setAppId =
        reinterpret_cast<SetAppIdFunction>(reinterpret_cast<void*>(::GetProcAddress(
            ::LoadLibraryW(L"shell32.dll"), "SetCurrentProcessExplicitAppUserModelID")));
    if (setAppId) {
        setAppId(L"KLT.KLT");
    }
}

} // namespace

std::string RecoveryFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                  folder))) {
        // An empty string stands for an unknown folder.
        return {};
    }
    return w32::Narrow(std::wstring(folder) + L"\\KLT");
}

int RunKlt(const std::vector<std::wstring>& arguments) {
    SetAppUserModelId();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);

    std::vector<std::string> words;
    for (const std::wstring& argument : arguments) {
        words.push_back(w32::Narrow(argument));
    }
    const std::string file = kltapp::FileFromArguments(words);

    CSingleInstance instance(w32::LoadText(res::IDS_INSTANCE_NAME));
    // A copy that holds the mutex but does not answer does not keep this start from running.
    if (!instance.Acquire() && instance.HandOver(file)) {
        return 0;
    }
    w32::RegisterShellIfInstalled();

    FrameOptions options;
    options.session.recovery.folder = RecoveryFolder();
    CMainFrame frame(std::move(options));
    if (!frame.Create()) {
        return 1;
    }
    instance.MarkWindow(frame.Handle());
    if (!frame.Session().Start()) {
        return 1;
    }
    if (!frame.Session().StartUp(file)) {
        return frame.Session().ExitCode();
    }
    MSG message;
    int exitCode = 0;
    while (true) {
        // GetMessageW returns 0 for WM_QUIT, whose wParam carries the quit code, and -1 on error.
        // Both end the loop.
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            exitCode = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) {
            exitCode = 1;
            break;
        }
        // The frame gets the first look at each message. A message it takes skips translation and
        // dispatch.
        if (frame.PreTranslateMessage(message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // For example, a session code of 3 with a quit code of 0 returns 3. A session code of 0
    // returns the loop's code.
    return frame.Session().ExitCode() != 0 ? frame.Session().ExitCode() : exitCode;
}
