#pragma once

#include <string>
#include <string_view>

// Text at the edge of the Win32 API: the core speaks UTF-8 (its strings, file names), the W
// functions UTF-16. The history itself is CP932 and is converted only where it is drawn.
namespace w32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A string of the core's table, as UTF-16.
std::wstring LoadText(unsigned id);

// The physical pixels of a measure given for 96 dots per inch.
int Scale(int pixelsAt96, unsigned dpi);

} // namespace w32
