#include "platform/posix/PortUsers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portusers {
namespace {

// A lock file is "%10d\n"; anything much longer is not one.
constexpr std::size_t LOCK_FILE_MAX = 64;

bool ProcessIsAlive(pid_t pid) {
    // EPERM: it exists but belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool IsOtherLiveProcess(pid_t pid) {
    return pid > 0 && pid != ::getpid() && ProcessIsAlive(pid);
}

bool AllDigits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// Creates the lock file holding this process's id; false when it exists already.
bool CreateLockFile(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        error = EIO;
        return false;
    }
    return true;
}

} // namespace

std::string LockFilePath(const std::string& lockFolder, const std::string& devicePath) {
    // The device's own name, whatever link it was given by (/dev/serial/by-id/..., a link of
    // the user's), so every program meets at one lock file.
    char resolved[PATH_MAX];
    const std::string device =
        ::realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    // The path under /dev with '/' as '_', as the other programs name it (pts/2 -> pts_2).
    std::string name;
    if (device.compare(0, 5, "/dev/") == 0) {
        name = device.substr(5);
        std::replace(name.begin(), name.end(), '/', '_');
    } else {
        const auto slash = device.find_last_of('/');
        name = slash == std::string::npos ? device : device.substr(slash + 1);
    }
    return lockFolder + "/LCK.." + name;
}

pid_t LockOwner(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    char text[LOCK_FILE_MAX + 1];
    const ssize_t length = ::read(fd, text, LOCK_FILE_MAX);
    ::close(fd);
    if (length <= 0) {
        return 0;
    }
    text[length] = '\0';
    // "%10d\n", and some programs add their name and user after the number: only the number
    // counts, as long as something other than a digit ends it.
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || end == nullptr ||
        (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) || pid <= 0 ||
        pid > 0x7FFFFFFF) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

bool LockedByOtherProcess(const std::string& lockFolder, const std::string& devicePath) {
    return IsOtherLiveProcess(LockOwner(LockFilePath(lockFolder, devicePath)));
}

bool OpenByOtherProcess(const std::string& devicePath) {
    // The same device can have other nodes (another name under /dev, a node made elsewhere,
    // one deleted since it was opened), so descriptors are compared by device number; only
    // those whose link names a file are looked at (not pipes, sockets and the like).
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return false;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    const std::string self = std::to_string(::getpid());
    std::string link;
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(processes);
        if (process == nullptr) {
            break;
        }
        if (!AllDigits(process->d_name) || self == process->d_name) {
            continue;
        }
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd/";
        DIR* descriptors = ::opendir(fdFolder.c_str());
        if (descriptors == nullptr) {
            continue; // another user's process, or one that has just ended
        }
        while (const dirent* entry = ::readdir(descriptors)) {
            if (!AllDigits(entry->d_name)) {
                continue;
            }
            link.assign(fdFolder).append(entry->d_name);
            char target[2];
            if (::readlink(link.c_str(), target, sizeof target) <= 0 || target[0] != '/') {
                continue;
            }
            struct stat status {};
            if (::stat(link.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
                status.st_rdev == device.st_rdev) {
                found = true;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return found;
}

CUucpLock::~CUucpLock() {
    if (!m_strPath.empty() && LockOwner(m_strPath) == ::getpid()) {
        ::unlink(m_strPath.c_str());
    }
}

bool CUucpLock::Acquire(const std::string& lockFolder, const std::string& devicePath) {
    const std::string path = LockFilePath(lockFolder, devicePath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        if (CreateLockFile(path, error)) {
            m_strPath = path;
            return true;
        }
        if (error != EEXIST) {
            return true; // no writable lock folder: go on without a lock
        }
        const pid_t owner = LockOwner(path);
        if (IsOtherLiveProcess(owner)) {
            return false;
        }
        // Stale, garbled or our own: replace it.
        ::unlink(path.c_str());
    }
    return true;
}

} // namespace portusers
