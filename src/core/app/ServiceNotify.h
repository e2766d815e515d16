#pragma once

#include <string>

// The service manager's notification channel (systemd's sd_notify protocol): message, one or
// more NAME=value lines, goes as one datagram to the socket named by $NOTIFY_SOCKET (a path,
// or an abstract name after '@'). False when there is no such socket or the message could not
// be sent; a program run by hand simply has none. Windows has no such manager: always false.
bool NotifyServiceManager(const std::string& message);

// How often the service manager wants WATCHDOG=1: half of the $WATCHDOG_USEC it set for this
// process, in milliseconds; 0 when it watches none (or watches another process).
unsigned ServiceWatchdogPeriodMs();
