#pragma once

#include "core/reception/PortTable.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The serial ports present on this computer, as the platform's port list gives them (the same
// list klt-capture shows): the real serial ports, then the virtual ports of running
// simulators. Names and friendly names are CP932, like every text the app handles.
std::vector<EnumeratedPort> EnumerateSerialPorts();

// Where the port selection dialog gets its ports from.
using PortLister = std::function<std::vector<EnumeratedPort>()>;

// CP932 for the screen and back. Characters CP932 cannot hold become '?'.
QString Cp932ToQString(std::string_view text);
std::string QStringToCp932(const QString& text);
