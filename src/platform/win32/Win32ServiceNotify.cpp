/*
 * Reports every service manager notification as not sent and the watchdog period as 0.
 */
#include "core/app/ServiceNotify.h"

bool NotifyServiceManager(const std::string&) {
    return false;
}

unsigned ServiceWatchdogPeriodMs() {
    return 0;
}
