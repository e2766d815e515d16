#pragma once

#include <windows.h>

#include <string>

namespace kltio {

// File names reach the platform as UTF-8 (the desktop app, which has them from the system as
// UTF-16) or as Shift-JIS (a tool started on a Japanese Windows gets its arguments in that
// code page). Valid UTF-8 is taken as UTF-8, anything else as Shift-JIS: a Shift-JIS name with
// a character beyond ASCII is almost never valid UTF-8. Names the platform makes are UTF-8.
inline UINT NameCodePage(const std::string& name) {
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                 static_cast<int>(name.size()), nullptr, 0) > 0
               ? CP_UTF8
               : 932;
}

} // namespace kltio
