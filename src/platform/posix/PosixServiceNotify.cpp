/*
 * Sends a datagram message to the service manager socket named by NOTIFY_SOCKET, and derives a
 * watchdog ping period from WATCHDOG_USEC; both return a neutral result (false or 0) when the
 * variables are absent.
 */
#include "core/app/ServiceNotify.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool NotifyServiceManager(const std::string& message) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    // Only a filesystem path ('/') or an abstract name ('@') is accepted.
    if (name == nullptr || (name[0] != '/' && name[0] != '@')) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') {
        address.sun_path[0] = '\0'; // an abstract name: no terminator, its length counts
    }
    // A path address counts its terminating zero; an abstract one does not.
    const socklen_t size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

unsigned ServiceWatchdogPeriodMs() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (usec == nullptr) {
        return 0;
    }
    const char* pid = std::getenv("WATCHDOG_PID");
    // A watchdog meant for another process is not ours to feed.
    if (pid != nullptr && std::strtoll(pid, nullptr, 10) != static_cast<long long>(::getpid())) {
        return 0;
    }
    const unsigned long long micro = std::strtoull(usec, nullptr, 10);
    // Half the period in milliseconds: 30000000 µs gives 15000 ms; any nonzero value under 2000 µs
    // gives 1; capped at one hour.
    const unsigned long long half = micro / 2000;
    return half == 0 ? (micro == 0 ? 0 : 1) : static_cast<unsigned>(std::min(half, 3600000ULL));
}
