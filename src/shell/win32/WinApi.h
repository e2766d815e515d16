#pragma once

// windows.h for the shell: its LoadString macro would rename the core's res::LoadString.
#include <windows.h>

#undef LoadString
