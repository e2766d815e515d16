#include "core/io/CommandLine.h"

namespace kltio {

// File names are bytes here, passed on as they came.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace kltio
