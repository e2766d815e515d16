#pragma once

#include "shell/win32/WinApi.h"

#include <optional>
#include <string_view>

namespace w32 {

// A key in the command table's portable text ("Ctrl+C", "Shift+F3", "F3") as a virtual-key
// accelerator for command; nothing for a text it does not know.
std::optional<ACCEL> ParseAccelerator(std::string_view text, unsigned command);

// The accelerator table of every command in the core's table that has a key.
HACCEL CreateCommandAccelerators();

} // namespace w32
