#pragma once

#include <string>
#include <vector>

// klt.exe's start and run: the single-instance rule, the shell registration of an installed
// copy, the main window with the file from the command line, the message loop. Returns the
// process's exit code.
int RunKlt(const std::vector<std::wstring>& arguments);

// Where the recovery file lives: %LOCALAPPDATA%\KLT (UTF-8), empty when unknown.
std::string RecoveryFolder();
