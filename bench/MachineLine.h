#pragma once

// What the benchmarks of klt-capture as a process share: the machine's end of a
// pseudo-terminal, and the CPU time a child process has used.
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal whose master side plays the machine.
struct Line {
    int master = -1;
    std::string portName;
    Line() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        portName = std::string(::ptsname(master)).substr(5);
        // Opened and closed once in raw mode, as the machine's line would be (and as a bare
        // loop reading it expects).
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios attributes{};
        ::tcgetattr(slave, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(slave, TCSANOW, &attributes);
        ::close(slave);
    }
    ~Line() { ::close(master); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    void Write(const std::string& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t count = ::write(master, text.data() + done, text.size() - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
            }
        }
    }
};

// CPU time of a process's live threads so far, in ms, from the scheduler's nanosecond counts
// (the tick counts of /proc/PID/stat are too coarse for an idle process).
inline double ProcessCpuMs(pid_t pid) {
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu) {
            ns += onCpu;
        }
    }
    return ns / 1e6;
}
