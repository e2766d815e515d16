// Hostile inputs, each measured against a baseline taken in the same run:
//   open + first paint of a 200 MB single-line history vs reading the file, and the peak
//   memory of that open vs the file's size;
//   a repaint at the end of that line vs a repaint of an 80-character line;
//   klt-print of the 200 MB line and of 500 MB of random bytes (first 100 pages): seconds
//   per page vs an ordinary history's, and peak memory;
//   klt-decode of 500 MB of random bytes: peak memory.
// Every measured step runs in a child process so that its peak memory (ru_maxrss) is its
// own. The big inputs are written to a temporary folder and removed at the end.
#include "core/document/KLTDoc.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t LINE_BYTES = 200u << 20;
constexpr std::size_t RANDOM_BYTES = 500u << 20;
constexpr int PRINTED_PAGES = 100;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct ChildResult {
    double seconds = 0; // wall time of the whole child
    double peakMb = 0;  // its peak resident memory
    std::string report; // what it printed on standard output
    int status = -1;
};

// Runs argv with standard output into a file; measures wall time and peak memory.
ChildResult RunChild(const std::vector<std::string>& args, const fs::path& scratch) {
    const fs::path out = scratch / "child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ChildResult result;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.seconds = Seconds(start);
    result.peakMb = usage.ru_maxrss / 1024.0;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out);
    std::getline(in, result.report, '\0');
    return result;
}

void WriteLine(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20)) {
        block += "2026/12/10 09:15 \x89\x5E\x93\x5D\x8A\x4A\x8E\x6E ";
    }
    block.resize(1u << 20);
    for (std::size_t written = 0; written < LINE_BYTES; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void WriteRandom(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1u << 17);
    for (std::size_t written = 0; written < RANDOM_BYTES; written += block.size() * 8) {
        for (auto& word : block) {
            word = random();
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

// An ordinary history of PRINTED_PAGES pages: the sample's lines over and over.
void WriteOrdinary(const fs::path& path) {
    std::ifstream in(KLT_SOURCE_DIR "/samples/long-history.txt", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), {});
    std::ofstream out(path, std::ios::binary);
    const std::size_t lines = std::count(sample.begin(), sample.end(), '\n');
    for (std::size_t written = 0; written < 285u * PRINTED_PAGES; written += lines) {
        out << sample;
    }
}

// Child: reads the file whole, as the baseline for opening it.
int ChildRead(const char* path) {
    const auto start = Clock::now();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(fs::file_size(path));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::printf("%.6f\n", Seconds(start));
    return in ? 0 : 1;
}

// Child: opens the history in the view and paints it once; then times repaints at the
// line's end (median of many).
int ChildOpen(int argc, char** argv, const char* path) {
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> qtArgs(argv, argv + argc);
    qtArgs.push_back(platform);
    qtArgs.push_back(offscreen);
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication application(qtArgc, qtArgs.data());

    CKLTDoc doc;
    CKLTView view;
    view.SetDocument(&doc);
    view.resize(360, 420);
    view.show();
    QCoreApplication::processEvents();

    const auto start = Clock::now();
    std::error_code error;
    if (!doc.LoadFromFile(path, error)) {
        return 1;
    }
    view.OnInitialUpdate();
    view.viewport()->repaint();
    const double opened = Seconds(start);

    view.ScrollToPosition(view.GetTotalSize().cx, 0);
    view.viewport()->repaint();
    std::vector<double> repaints;
    for (int i = 0; i < 200; ++i) {
        const auto one = Clock::now();
        view.Invalidate(true);
        view.viewport()->repaint();
        repaints.push_back(Seconds(one));
    }
    std::nth_element(repaints.begin(), repaints.begin() + 100, repaints.end());
    std::printf("%.6f %.9f\n", opened, repaints[100]);
    return 0;
}

double FirstNumber(const std::string& text, int index = 0) {
    const char* at = text.c_str();
    double value = 0;
    for (int i = 0; i <= index; ++i) {
        char* end = nullptr;
        value = std::strtod(at, &end);
        at = end;
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child-read") == 0) {
        return ChildRead(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--child-open") == 0) {
        return ChildOpen(1, argv, argv[2]);
    }
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::string pattern = (fs::temp_directory_path() / "klt-hostile-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path line = dir / "line.txt";
    const fs::path random = dir / "random.bin";
    const fs::path ordinary = dir / "ordinary.txt";
    const fs::path shortLine = dir / "short.txt";
    std::printf("writing inputs in %s ...\n", dir.c_str());
    std::fflush(stdout);
    WriteLine(line);
    WriteRandom(random);
    WriteOrdinary(ordinary);
    std::ofstream(shortLine) << std::string(80, 'A');

    const double lineMb = LINE_BYTES / 1048576.0;
    const ChildResult read = RunChild({self, "--child-read", line.string()}, dir);
    const ChildResult open = RunChild({self, "--child-open", line.string()}, dir);
    const ChildResult openShort = RunChild({self, "--child-open", shortLine.string()}, dir);
    const double readSeconds = FirstNumber(read.report);
    const double openSeconds = FirstNumber(open.report);
    std::printf("open + first paint of a %.0f MB line: %.3f s; reading it: %.3f s; ratio %.2f "
                "(goal <= 3)\n",
                lineMb, openSeconds, readSeconds, openSeconds / readSeconds);
    std::printf("peak memory of that open: %.0f MB = %.2f x the file (goal <= 1.5 x + 64 MB: "
                "%.0f MB)\n",
                open.peakMb, open.peakMb / lineMb, 1.5 * lineMb + 64);
    const double repaintEnd = FirstNumber(open.report, 1);
    const double repaintShort = FirstNumber(openShort.report, 1);
    std::printf("repaint at the line's end: %.1f us; of an 80-character line: %.1f us; ratio "
                "%.2f (goal <= 1.5)\n",
                repaintEnd * 1e6, repaintShort * 1e6, repaintEnd / repaintShort);

    const std::string pages = "1-" + std::to_string(PRINTED_PAGES);
    const ChildResult printOrdinary = RunChild(
        {KLT_PRINT_EXE, ordinary.string(), "-o", (dir / "o.pdf").string(), "--pages", pages}, dir);
    const ChildResult printOnePage = RunChild(
        {KLT_PRINT_EXE, ordinary.string(), "-o", (dir / "p.pdf").string(), "--pages", "1-1"}, dir);
    const ChildResult printLine =
        RunChild({KLT_PRINT_EXE, line.string(), "-o", (dir / "l.pdf").string()}, dir);
    const ChildResult printRandom = RunChild(
        {KLT_PRINT_EXE, random.string(), "-o", (dir / "r.pdf").string(), "--pages", pages}, dir);
    const double perPage = printOrdinary.seconds / PRINTED_PAGES;
    std::printf("klt-print, ordinary history: %.4f s/page over %d pages, peak %.0f MB (exit %d)\n",
                perPage, PRINTED_PAGES, printOrdinary.peakMb, printOrdinary.status);
    std::printf("klt-print, one page of an ordinary history: %.4f s (start-up included), peak "
                "%.0f MB (exit %d)\n",
                printOnePage.seconds, printOnePage.peakMb, printOnePage.status);
    std::printf("klt-print, %.0f MB line (1 page): %.4f s = %.2f x one ordinary page, peak %.0f "
                "MB (exit %d)\n",
                lineMb, printLine.seconds, printLine.seconds / printOnePage.seconds,
                printLine.peakMb, printLine.status);
    std::printf("klt-print, %.0f MB random (%d pages): %.4f s/page = %.2f x ordinary, peak "
                "%.0f MB (exit %d)\n",
                RANDOM_BYTES / 1048576.0, PRINTED_PAGES, printRandom.seconds / PRINTED_PAGES,
                printRandom.seconds / PRINTED_PAGES / perPage, printRandom.peakMb,
                printRandom.status);

    const ChildResult decode =
        RunChild({KLT_DECODE, random.string(), (dir / "decoded.txt").string()}, dir);
    std::printf("klt-decode of %.0f MB random: %.2f s, peak %.1f MB = %.4f x the input (exit %d)\n",
                RANDOM_BYTES / 1048576.0, decode.seconds, decode.peakMb,
                decode.peakMb / (RANDOM_BYTES / 1048576.0), decode.status);

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
