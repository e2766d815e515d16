#pragma once

#include <string>
#include <vector>

namespace kltio {

// The program's arguments (argv[0] first) as UTF-8, as the file layer takes names. On
// Windows they are read from the UTF-16 command line: argv there is in the ANSI code page,
// which turns a name such as "😀.txt" into question marks. Elsewhere they are argv itself.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

} // namespace kltio
