/*
 * Converts between the core's UTF-8 and the UTF-16 of the W functions in two passes, the first
 * measuring and the second writing. It also scales measures given for 96 dpi.
 */
#include "shell/win32/Text.h"

#include "core/res/Strings.h"

#include "shell/win32/WinApi.h"

namespace w32 {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // A failed measuring pass gives a length of 0, and then an empty string.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

std::wstring LoadText(unsigned id) {
    return Widen(res::LoadString(id));
}

int Scale(int pixelsAt96, unsigned dpi) {
    // A dpi of 0 counts as 96, and MulDiv rounds: 3 at 144 dpi is 4.5, which gives 5.
    return ::MulDiv(pixelsAt96, static_cast<int>(dpi == 0 ? 96 : dpi), 96);
}

} // namespace w32
