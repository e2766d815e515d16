#pragma once

#include "shell/win32/WinApi.h"

#include <string>

// The "Open with" entry for history files, per user. Only a copy that was installed registers:
// the installer names its folder in HKCU\Software\KLT "InstallDir", and a copy run from any
// other folder (a portable copy from a zip) writes nothing to the registry.
namespace w32 {

// Whether exePath lies directly in installDir (compared as the system compares names).
bool IsInstalledCopy(const std::wstring& exePath, const std::wstring& installDir);

// Writes under classes (HKCU\Software\Classes): the ProgID KLT.Document with its icon and
// open verb naming exePath, and KLT.Document among the programs that open .txt. The default
// program of .txt is left as it is.
bool RegisterShell(HKEY classes, const std::wstring& exePath);

// At start: registers when this exe is the installed one.
void RegisterShellIfInstalled();

} // namespace w32
