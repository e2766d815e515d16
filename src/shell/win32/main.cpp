/*
 * Splits the process's command line into words, copies them into strings before freeing the
 * system's array, and returns RunKlt's result.
 */
#include "shell/win32/App.h"

#include "shell/win32/WinApi.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.emplace_back(words[i]);
    }
    ::LocalFree(words);
    return RunKlt(arguments);
}
