// MQTT delivery, against baselines measured in the same run, with a real Mosquitto on a free
// port of 127.0.0.1 and klt-capture on a real pseudo-terminal:
//   idle CPU time and peak memory of --watch with --mqtt vs the same --watch without it
//   the time from a history's end (its last byte sent) to its arrival in klt-collect's folder
//     vs the time to its file in the capture's own folder (the second of silence that ends a
//     reception is in both)
#include "MachineLine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each idle figure is measured over this many seconds and scaled to a minute, so 10 s gives a
// factor of 60 / 10 = 6.
constexpr int IDLE_SECONDS = 10;

// A forked child process running a program with its arguments. The destructor calls Stop, so a
// benchmark that leaves early still ends the broker, collector or capture it started.
class Child {
public:
    // In the parent, fork returns the child's pid and the constructor returns at once. The child
    // redirects its output and then execs. If exec fails, the child exits with 127 through _exit,
    // so it never runs the parent's destructors.
    Child(const std::string& program, const std::vector<std::string>& arguments) {
        m_pid = ::fork();
        if (m_pid != 0) {
            return;
        }
        // When KLT_BENCH_LOG names a file, the child's standard output and error are appended to
        // it, so several children can share one log. Otherwise both go to /dev/null.
        const char* log = std::getenv("KLT_BENCH_LOG");
        const int null =
            log ? ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644) : ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // argv[0] is the program path itself. The c_str pointers stay valid because the child
        // execs before any of these strings is destroyed.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~Child() { Stop(); }
    double CpuMs() const { return ProcessCpuMs(m_pid); }
    // Ends it (SIGTERM) and returns its peak resident memory in KB.
    long Stop() {
        // Stop sets m_pid to -1, so a second call (from the destructor after an explicit Stop)
        // returns 0 without signalling or waiting again.
        if (m_pid <= 0) {
            return 0;
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        rusage usage{};
        ::wait4(m_pid, &status, 0, &usage);
        m_pid = -1;
        // ru_maxrss is in kilobytes on Linux, so the caller gets KB.
        return usage.ru_maxrss;
    }

private:
    pid_t m_pid = -1;
};

// Binding to port 0 on the loopback makes the kernel pick an unused port, and getsockname reads
// that port back. The probe socket is closed before the broker is told to listen on the same
// number.
int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

// port has a default member initialiser, so it runs before the constructor body. The config
// written there can therefore already name the port.
struct Broker {
    int port = FreePort();
    std::unique_ptr<Child> process;
    explicit Broker(const std::string& folder) {
        const std::string config = folder + "/mosquitto.conf";
        std::ofstream(config) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                              << "persistence true\npersistence_location " << folder << "/\n"
                              << "user " << ::getpwuid(::getuid())->pw_name << "\n";
        process = std::make_unique<Child>(MOSQUITTO, std::vector<std::string>{"-c", config});
        // Half a second for the broker to start listening before any client connects. Nothing
        // checks that it did.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port) + "/bench"; }
};

std::string TempFolder() {
    std::string pattern = "/tmp/klt-mqtt-bench-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : "/tmp";
}

// Polls every 2 ms for up to 30 s. On success, when holds the moment the file was first seen, so
// each time includes up to about 2 ms of polling lag.
bool WaitForFile(const fs::path& path, Clock::time_point& when) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (fs::exists(path)) {
            when = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Runs the same --watch capture twice on fresh pseudo-terminals, index 0 without --mqtt and index
// 1 with it, so the two figures differ only by MQTT. The broker is started once and shared by both
// passes.
void BM_WatchIdleWithMqtt(benchmark::State& state) {
    const std::string folder = TempFolder();
    Broker broker(folder);
    for (auto _ : state) {
        double idle[2] = {0, 0};
        long rss[2] = {0, 0};
        for (int mqtt = 0; mqtt < 2; ++mqtt) {
            Line line;
            std::vector<std::string> arguments{"--watch", folder};
            if (mqtt) {
                arguments.insert(arguments.end(), {"--mqtt", broker.Url()});
            }
            // The port name goes last, after the options.
            arguments.push_back(line.portName);
            Child capture(KLT_CAPTURE, arguments);
            // The first second is left out of the idle CPU so start-up work is not counted.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double before = capture.CpuMs();
            std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
            idle[mqtt] = capture.CpuMs() - before;
            rss[mqtt] = capture.Stop();
        }
        const double scale = 60.0 / IDLE_SECONDS;
        state.counters["watch_cpu_ms_per_60s"] = idle[0] * scale;
        state.counters["watch_mqtt_cpu_ms_per_60s"] = idle[1] * scale;
        // If the plain watch used no measurable CPU, the ratio reports the MQTT figure itself
        // instead of dividing by zero.
        state.counters["mqtt_vs_watch_cpu"] = idle[0] > 0 ? idle[1] / idle[0] : idle[1];
        state.counters["watch_peak_rss_kb"] = static_cast<double>(rss[0]);
        state.counters["watch_mqtt_peak_rss_kb"] = static_cast<double>(rss[1]);
        state.counters["mqtt_vs_watch_rss"] =
            rss[0] > 0 ? static_cast<double>(rss[1]) / static_cast<double>(rss[0]) : 0;
    }
    // The broker is stopped before its persistence folder is removed.
    broker.process.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_WatchIdleWithMqtt)->Iterations(1)->Unit(benchmark::kMillisecond);

// Setup happens once, outside the timed loop: the broker, a collector filing under collected, and
// a watching capture writing to out and publishing to the broker. Each iteration then sends one
// history and times when its file appears on each side.
void BM_HistoryEndToCollector(benchmark::State& state) {
    const std::string folder = TempFolder();
    Broker broker(folder);
    fs::create_directory(folder + "/out");
    fs::create_directory(folder + "/collected");
    Child collector(KLT_COLLECT, {"--client-id", "bench", broker.Url(), folder + "/collected"});
    Line line;
    Child capture(KLT_CAPTURE, {"--watch", folder + "/out", "--mqtt", broker.Url(), line.portName});
    // One second for both clients to start before the first history.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string history = "****\r";
    for (int i = 0; i < 200; ++i) {
        history += "LINE " + std::to_string(i) + " OF THE BENCH HISTORY\r";
    }
    // portName is the pty path without "/dev/", for example "pts/3". substr(4) keeps "3", so the
    // label folder searched is "pts-3".
    const std::string label = "pts-" + line.portName.substr(4);
    const fs::path labelFolder = fs::path(folder) / "collected" / label;
    // Every .txt name already counted, so each round picks only the file its own history produced.
    std::set<std::string> known;
    double onDisk = 0, collected = 0;
    int rounds = 0;
    for (auto _ : state) {
        // The capture opens the port again after each history and drops what came before.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        line.Write(history);
        // The timestamp of the last byte handed to the master; both measured times start here.
        const auto end = Clock::now();
        // The capture's file: the new name in its folder.
        fs::path written;
        const auto deadline = end + std::chrono::seconds(30);
        while (written.empty() && Clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(folder + "/out")) {
                const std::string name = entry.path().filename().string();
                // Names starting with a dot and files other than .txt are not taken as the
                // capture's file.
                if (name.front() != '.' && entry.path().extension() == ".txt" &&
                    known.insert(name).second) {
                    written = entry.path();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Taken after the scan, so the capture-file time also carries up to 2 ms of polling.
        const Clock::time_point writtenAt = Clock::now();
        Clock::time_point arrivedAt;
        // Filed beside its manifest when the capture writes one; else its arrival, where it
        // waits for the manifest.
        const bool manifest =
            fs::exists(written.parent_path() / (written.stem().string() + ".json"));
        const fs::path arrival = manifest ? labelFolder / written.filename()
                                          : labelFolder / ".incoming" / written.filename();
        // If no new file appeared within 30 s, written is empty and the round fails without
        // waiting for an arrival. The break keeps rounds at the number of completed rounds.
        if (written.empty() || !WaitForFile(arrival, arrivedAt)) {
            state.SkipWithError("the history did not arrive");
            break;
        }
        onDisk += std::chrono::duration<double, std::milli>(writtenAt - end).count();
        collected += std::chrono::duration<double, std::milli>(arrivedAt - end).count();
        ++rounds;
    }
    // Averages over completed rounds only. With none, no counters are set.
    if (rounds > 0) {
        state.counters["end_to_capture_file_ms"] = onDisk / rounds;
        state.counters["end_to_collector_ms"] = collected / rounds;
        state.counters["collector_vs_capture_file"] = onDisk > 0 ? collected / onDisk : 0;
    }
    capture.Stop();
    collector.Stop();
    broker.process.reset();
    fs::remove_all(folder);
}
// Three iterations send three histories to the same capture, each after 1.5 s of silence.
BENCHMARK(BM_HistoryEndToCollector)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
