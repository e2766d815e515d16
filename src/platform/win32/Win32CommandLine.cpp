/*
 * Rebuilds the arguments as UTF-8 from the process's UTF-16 command line instead of argv, so
 * characters outside the current code page survive.
 */
#include "core/io/CommandLine.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <utility>

namespace kltio {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        // When the system cannot split the command line, argv is kept byte for byte.
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int units = static_cast<int>(::wcslen(wide[i]));
        const int length =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], units, nullptr, 0, nullptr, nullptr);
        // An empty argument converts to length 0 and becomes an empty string.
        std::string argument(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], units, argument.data(), length, nullptr,
                              nullptr);
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}

} // namespace kltio
