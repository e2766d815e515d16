#pragma once

#include "shell/win32/WinApi.h"

#include <string>

// Keeps the app to one running copy per user session: the first copy holds a named mutex and
// marks its main window with a property of the same name; a later start finds the mutex
// taken, hands its request (come forward, maybe a file to open) to the marked window with
// WM_COPYDATA and ends.
class CSingleInstance {
public:
    explicit CSingleInstance(std::wstring name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True for the first copy (or when no mutex can be had: then the app runs without the rule).
    bool Acquire();
    // Marks the running copy's window.
    void MarkWindow(HWND window) const;
    // For a later start: the request to the marked window, waited for up to timeoutMs while
    // the first copy is still making its window. False when no copy answered.
    bool HandOver(const std::string& file, DWORD timeoutMs = 5000) const;
    // The marked window of the running copy, or null.
    HWND FindRunningWindow() const;

private:
    std::wstring m_name;
    HANDLE m_hMutex = nullptr;
};
