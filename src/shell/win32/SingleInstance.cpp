/*
 * Keeps one running copy through a named mutex and hands a later start's file request to the first
 * copy's window. Acquire tells which copy this is. The first copy marks its main window with
 * MarkWindow, and a later copy's HandOver finds that window through FindRunningWindow and sends it
 * the encoded request by WM_COPYDATA, retrying until its deadline.
 */
#include "shell/win32/SingleInstance.h"

#include "core/app/HandOver.h"
#include "shell/win32/MainFrame.h"

CSingleInstance::CSingleInstance(std::wstring name) : m_name(std::move(name)) {}

CSingleInstance::~CSingleInstance() {
    if (m_hMutex) {
        ::CloseHandle(m_hMutex);
    }
}

bool CSingleInstance::Acquire() {
    m_hMutex = ::CreateMutexW(nullptr, FALSE, m_name.c_str());
    // When the mutex already exists, CreateMutexW still returns a handle and sets
    // ERROR_ALREADY_EXISTS. The handle is kept either way and closed by the destructor.
    return m_hMutex == nullptr || ::GetLastError() != ERROR_ALREADY_EXISTS;
}

// The property's value must be non-null, because FindRunningWindow tests GetPropW against null.
void CSingleInstance::MarkWindow(HWND window) const {
    ::SetPropW(window, m_name.c_str(), reinterpret_cast<HANDLE>(1));
}

HWND CSingleInstance::FindRunningWindow() const {
    struct Search {
        const wchar_t* name;
        HWND found;
    } search{m_name.c_str(), nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (::GetPropW(window, s->name) != nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool CSingleInstance::HandOver(const std::string& file, DWORD timeoutMs) const {
    const std::string request = kltapp::EncodeHandOver(file);
    // HandOver tries at least once, even with a timeout of 0. It sleeps 100 ms between tries, and
    // each send may wait up to 2 s on the window, so the whole can run past timeoutMs.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (const HWND window = FindRunningWindow()) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            // The running copy may then take the foreground from this start.
            ::AllowSetForegroundWindow(process);
            COPYDATASTRUCT data{};
            data.dwData = CMainFrame::COPYDATA_HANDOVER;
            data.cbData = static_cast<DWORD>(request.size());
            data.lpData = const_cast<char*>(request.data());
            DWORD_PTR answer = 0;
            if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                      SMTO_ABORTIFHUNG, 2000, &answer) &&
                answer == TRUE) {
                return true;
            }
        }
        if (::GetTickCount64() >= deadline) {
            return false;
        }
        ::Sleep(100);
    }
}
