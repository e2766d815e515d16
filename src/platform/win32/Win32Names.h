#pragma once

#include <windows.h>

#include <string>

namespace kltio {

// File and port names reach the platform as UTF-8 (the desktop app and the tools have them from
// the system as UTF-16) or as Shift-JIS (a name written by an older program of a Japanese
// Windows). Valid UTF-8 is taken as UTF-8, anything else as Shift-JIS: a Shift-JIS name with a
// character beyond ASCII is almost never valid UTF-8. Names the platform makes are UTF-8.
inline UINT NameCodePage(const std::string& name) {
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                 static_cast<int>(name.size()), nullptr, 0) > 0
               ? CP_UTF8
               : 932;
}

// The name as the system's W functions take it; empty when it is valid in neither code page.
inline std::wstring WideName(const std::string& name) {
    const UINT codePage = NameCodePage(name);
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(),
                                             static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(),
                          static_cast<int>(name.size()), wide.data(), length);
    return wide;
}

} // namespace kltio
