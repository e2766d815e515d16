// klt-capture end to end: the real binary receiving from klt-sim on virtual ports, into real
// files.
#include "common/OtherProcess.h"
#include "common/SimulatorProcess.h"
#include "common/TempFolder.h"
#include "core/io/Sha256.h"
#include "core/res/Version.h"
#include "core/text/Cp932Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using simulator_process::Simulator;
using Clock = std::chrono::steady_clock;

const std::string SAMPLES = KLT_SOURCE_DIR "/samples/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How klt-capture is started besides its arguments.
struct Setup {
    std::vector<std::string> environment; // NAME=value added to the test's
    bool brokenOutput = false;            // standard output a pipe nobody reads any more
    bool brokenErrors = false;            // standard error the same
};

// klt-capture as a child process, its standard output and error going into files (or into
// pipes whose reader has gone).
class Capture {
public:
    Capture(const std::vector<std::string>& arguments, const fs::path& folder, Setup setup = {})
        : m_out((folder / "capture.out").string()), m_err((folder / "capture.err").string()) {
        int broken[2] = {-1, -1};
        if ((setup.brokenOutput || setup.brokenErrors) && ::pipe(broken) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(broken[0]); // the reader gone before anything is written
            const int out = setup.brokenOutput
                                ? broken[1]
                                : ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = setup.brokenErrors
                                ? broken[1]
                                : ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (std::string& variable : setup.environment) {
                ::putenv(variable.data());
            }
            // As a shell starts it: with the usual handling of a broken pipe.
            ::signal(SIGPIPE, SIG_DFL);
            std::vector<char*> argv{const_cast<char*>(KLT_CAPTURE)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(KLT_CAPTURE, argv.data());
            ::_exit(127);
        }
        if (broken[0] >= 0) {
            ::close(broken[0]);
            ::close(broken[1]);
        }
    }

    ~Capture() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status, or -1 when it has not ended within timeout (or died by a signal).
    int WaitForExit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    std::string Output() const { return ReadAll(m_out); }
    std::string Errors() const { return ReadAll(m_err); }

    // Waits until standard error holds text (for timeout at most).
    bool WaitForError(const std::string& text,
                      std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (Errors().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::string m_out, m_err;
};

class KltCapture : public TempFolderTest {
protected:
    int Run(const std::vector<std::string>& arguments) {
        Capture capture(arguments, m_folder);
        const int status = capture.WaitForExit();
        m_stdout = capture.Output();
        m_stderr = capture.Errors();
        return status;
    }

    std::string m_stdout, m_stderr;
};

TEST_F(KltCapture, WrongUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "ttyS0"},
        {"ttyS0", "a.txt", "b.txt"},
        {"--watch", PathOf("w"), "ttyS0", "out.txt"},
        {"--list", "ttyS0"},
        {"--marker-timeout", "soon", "ttyS0"},
        {"ttyS0", "--watch"},
        {"--watch", PathOf("w"), "--name", "a/b", "ttyS0"},
        {"--watch", PathOf("w"), "--name", ".hidden", "ttyS0"},
        {"--watch", PathOf("w"), "--keep-days", "0", "ttyS0"},
        {"--metrics", PathOf("m.prom"), "ttyS0"}, // only with --watch
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(Run(arguments), 2) << testing::PrintToString(arguments);
        EXPECT_NE(m_stderr.find("Try 'klt-capture --help'"), std::string::npos) << m_stderr;
        EXPECT_EQ(m_stdout, "");
    }
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(m_stdout.find("Usage: klt-capture"), std::string::npos);
}

// The list is the app's port list: a running simulator's port is on it with its description.
TEST_F(KltCapture, ListShowsTheSimulatorsPort) {
    Simulator simulator({SAMPLES + "operation-history.prn"});
    const std::string port = simulator.PortName();
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(Run({"--list"}), 0) << m_stderr;
    bool found = false;
    std::size_t start = 0;
    for (std::size_t end; (end = m_stdout.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = m_stdout.substr(start, end - start);
        if (line.rfind(port + " ", 0) == 0) {
            found = line.find("KLT machine simulator") != std::string::npos;
        }
    }
    EXPECT_TRUE(found) << m_stdout;
}

// A port's name as history files carry it: pts/3 gives pts-3.
std::string FileStem(std::string port) {
    std::replace(port.begin(), port.end(), '/', '-');
    return port;
}

// The history of a sample as klt-decode writes it from the same stream.
std::string Decoded(const std::string& stream, const fs::path& folder) {
    const std::string out = (folder / "decoded.txt").string();
    const std::string command = std::string(KLT_DECODE) + " '" + stream + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string text = ReadAll(out);
    fs::remove(out);
    return text;
}

// Simulator options that play fast, yet keep the marker's chunk within the 511 bytes the
// wait keeps even when a loaded machine delays the reader.
std::vector<std::string> FastPlay(const std::string& stream, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--rate", "1000", "--delay", "0.2"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(stream);
    return arguments;
}

// The history files of a watch folder, oldest name first (names carry the time).
std::vector<std::string> HistoryFiles(const fs::path& folder, const std::string& suffix) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            name[0] != '.') {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool WaitForFiles(const fs::path& folder, std::size_t count,
                  std::chrono::seconds timeout = std::chrono::seconds(90)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (HistoryFiles(folder, ".txt").size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Once: the file (or standard output) holds what klt-decode makes of the same stream, and
// the UTF-8 copy is its conversion.
TEST_F(KltCapture, OnceWritesTheHistoryAsKltDecodeDoes) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    ASSERT_FALSE(expected.empty());
    {
        Simulator simulator(FastPlay(stream));
        const std::string port = simulator.PortName();
        ASSERT_FALSE(port.empty());
        EXPECT_EQ(Run({"--utf8", port, PathOf("history.txt")}), 0) << m_stderr;
        EXPECT_TRUE(ReadAll(PathOf("history.txt")) == expected);
        EXPECT_TRUE(ReadAll(PathOf("history.utf8.txt")) == cp932::ToUtf8(expected));
        EXPECT_EQ(m_stdout, "");
        // Not a terminal: one line per event.
        EXPECT_NE(m_stderr.find("marker seen"), std::string::npos) << m_stderr;
        EXPECT_NE(m_stderr.find("saved " + PathOf("history.txt") + " with "), std::string::npos)
            << m_stderr;
    }
    {
        Simulator simulator(FastPlay(stream));
        const std::string port = simulator.PortName();
        EXPECT_EQ(Run({port}), 0) << m_stderr;
        EXPECT_TRUE(m_stdout == expected);
    }
}

// No marker in time: status 3, and no file.
TEST_F(KltCapture, NoMarkerInTimeExitsWithThree) {
    Simulator simulator({"--delay", "60", SAMPLES + "operation-history.prn"});
    const std::string port = simulator.PortName();
    const auto start = Clock::now();
    EXPECT_EQ(Run({"--marker-timeout", "1", port, PathOf("history.txt")}), 3) << m_stderr;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(PathOf("history.txt")));
    // The tool's own words: what happened and what to do, in Japanese and then in English.
    EXPECT_NE(m_stderr.find(port + ": マーカー「****」が届きませんでした（1 s 以内）。機械の M "
                                   "ボタンを押して"),
              std::string::npos)
        << m_stderr;
    EXPECT_NE(
        m_stderr.find("/ no marker \"****\" arrived within 1 s; press the machine's M button"),
        std::string::npos)
        << m_stderr;
}

// A port that cannot be had: the port, what happened and what to do on standard error, in
// the tool's own words (not the app's, which point to its menus), status 1. So is a folder
// as the output, before anything is received.
TEST_F(KltCapture, RefusalsExitWithOne) {
    EXPECT_EQ(Run({"/dev/klt-no-such-port", PathOf("h.txt")}), 1);
    EXPECT_NE(m_stderr.find("/dev/klt-no-such-port: ポートがありません。"), std::string::npos)
        << m_stderr;
    EXPECT_NE(m_stderr.find("/ no such port; check"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("【"), std::string::npos) << m_stderr;

    Simulator simulator({"--delay", "60", SAMPLES + "operation-history.prn"});
    const std::string port = simulator.PortName();
    fs::create_directory(PathOf("holder"));
    Capture holder({port, PathOf("first.txt")}, m_folder / "holder");
    ASSERT_TRUE(holder.WaitForError("waiting for the marker"));
    EXPECT_EQ(Run({port, PathOf("second.txt")}), 1);
    EXPECT_NE(m_stderr.find(port + ": ポートは他のプログラムが使用中です。"), std::string::npos)
        << m_stderr;
    EXPECT_NE(m_stderr.find("/ the port is in use by another program"), std::string::npos)
        << m_stderr;
    EXPECT_EQ(m_stderr.find("【"), std::string::npos) << m_stderr;

    fs::create_directory(PathOf("folder"));
    EXPECT_EQ(Run({port, PathOf("folder")}), 1);
    EXPECT_TRUE(fs::is_directory(PathOf("folder")));
}

// Unattended: three histories in a row, three files, each byte for byte; SIGTERM ends it
// with status 0.
TEST_F(KltCapture, WatchWritesEveryHistoryToItsOwnFile) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    fs::create_directory(PathOf("out"));
    Simulator simulator(FastPlay(stream, {"--repeat"}));
    const std::string port = simulator.PortName();
    ASSERT_FALSE(port.empty());
    Capture capture({"--watch", PathOf("out"), "--utf8", port}, m_folder);
    ASSERT_TRUE(WaitForFiles(m_folder / "out", 6)) << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0) << capture.Errors();

    const std::vector<std::string> files = HistoryFiles(m_folder / "out", ".txt");
    std::vector<std::string> histories;
    for (const std::string& file : files) {
        if (file.find(".utf8.txt") == std::string::npos) {
            histories.push_back(file);
            EXPECT_TRUE(ReadAll(file) == expected) << file;
            EXPECT_NE(fs::path(file).filename().string().find(FileStem(port) + "-"),
                      std::string::npos)
                << file;
        }
    }
    EXPECT_GE(histories.size(), 3u);
}

// The device goes away (the simulator ends and its port with it) and comes back under the
// same name (a link, as udev keeps for an adapter): the next history is captured.
TEST_F(KltCapture, WatchWaitsForTheDeviceToReturn) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    fs::create_directory(PathOf("out"));
    const std::string link = PathOf("machine");
    auto first = std::make_unique<Simulator>(FastPlay(stream, {"--repeat"}));
    fs::create_symlink("/dev/" + first->PortName(), link);
    Capture capture({"--watch", PathOf("out"), link}, m_folder);
    ASSERT_TRUE(WaitForFiles(m_folder / "out", 1)) << capture.Errors();

    first.reset(); // unplugged
    // Seen by the reader as a lost line while the port is open, by the check of the device
    // while it is not, or found missing as the next wait was to begin: each says so.
    ASSERT_TRUE(capture.WaitForError("to return")) << capture.Errors();

    Simulator second(FastPlay(stream));
    const std::string port = second.PortName();
    fs::remove(link);
    fs::create_symlink("/dev/" + port, link);
    ASSERT_TRUE(capture.WaitForError("is back")) << capture.Errors();
    ASSERT_TRUE(WaitForFiles(m_folder / "out", 2)) << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0);

    for (const std::string& file : HistoryFiles(m_folder / "out", ".txt")) {
        EXPECT_TRUE(ReadAll(file) == expected) << file;
        EXPECT_EQ(fs::path(file).filename().string().rfind("machine-", 0), 0u) << file;
    }
}

// SIGTERM in the middle of a history: the lines so far are written, with a note. A watch
// ends with status 0; a single capture with the signal's status, 128 + 15.
TEST_F(KltCapture, SigtermMidHistoryWritesTheLinesSoFar) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    fs::create_directory(PathOf("out"));
    for (const bool watch : {true, false}) {
        Simulator simulator({"--delay", "0.2", stream}); // the line's speed: about 20 s
        const std::string port = simulator.PortName();
        const std::vector<std::string> arguments =
            watch ? std::vector<std::string>{"--watch", PathOf("out"), port}
                  : std::vector<std::string>{port, PathOf("out/once.txt")};
        Capture capture(arguments, m_folder);
        ASSERT_TRUE(capture.WaitForError("marker seen")) << capture.Errors();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        capture.Signal(SIGTERM);
        EXPECT_EQ(capture.WaitForExit(), watch ? 0 : 128 + SIGTERM) << capture.Errors();
        EXPECT_NE(capture.Errors().find("lines received so far"), std::string::npos);

        const std::vector<std::string> files = HistoryFiles(m_folder / "out", ".txt");
        ASSERT_EQ(files.size(), 1u);
        const std::string partial = ReadAll(files[0]);
        EXPECT_GT(partial.size(), 0u);
        EXPECT_LT(partial.size(), expected.size());
        EXPECT_EQ(expected.compare(0, partial.size(), partial), 0) << "not a prefix";
        fs::remove(files[0]);
    }
}

// The machine's side goes away in the middle of a history: a single capture writes the lines
// so far and ends with status 4 at once, not after the second of silence.
TEST_F(KltCapture, ALostLineEndsASingleCaptureWithTheLinesSoFar) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    auto simulator = std::make_unique<Simulator>(
        std::vector<std::string>{"--delay", "0.2", stream}); // the line's speed: about 20 s
    const std::string port = simulator->PortName();
    Capture capture({port, PathOf("once.txt")}, m_folder);
    ASSERT_TRUE(capture.WaitForError("marker seen")) << capture.Errors();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    simulator.reset(); // the cable pulled
    EXPECT_EQ(capture.WaitForExit(), 4) << capture.Errors();

    const std::string partial = ReadAll(PathOf("once.txt"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), expected.size());
    EXPECT_EQ(expected.compare(0, partial.size(), partial), 0) << "not a prefix";
}

// Unattended, line noise before a history never hides its marker: text without one that is
// followed by a second of silence is dropped, and the wait goes on with the port open; a
// history that follows the noise at once is found in a window sliding over what comes,
// keeping at most the noise's last lines before the marker. Nothing of the history is lost.
TEST_F(KltCapture, WatchFindsTheHistoryAfterLineNoise) {
    const std::string stream = ReadAll(SAMPLES + "operation-history.prn");
    const std::string expected = Decoded(SAMPLES + "operation-history.prn", m_folder);
    std::string noise;
    std::string decodedNoise;
    for (int i = 0; i < 60; ++i) { // 600 bytes: more than the marker search keeps
        noise += "BOOT " + std::to_string(10 + i) + " OK\r";
        decodedNoise += "BOOT " + std::to_string(10 + i) + " OK\r\n";
    }
    for (const bool silenceBetween : {true, false}) {
        SCOPED_TRACE(silenceBetween ? "silence after the noise" : "history at once");
        const fs::path out = m_folder / (silenceBetween ? "out1" : "out2");
        fs::create_directory(out);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string slave = ::ptsname(master);
        // At 1000 bytes a second, as a machine sends; the reader takes 100 bytes a poll.
        const auto send = [&](const std::string& bytes) {
            for (std::size_t at = 0; at < bytes.size(); at += 20) {
                const std::string piece = bytes.substr(at, 20);
                ASSERT_EQ(::write(master, piece.data(), piece.size()),
                          static_cast<ssize_t>(piece.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        Capture capture({"--watch", out.string(), slave}, out); // its own log: not the last's
        ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
        send(noise);
        if (silenceBetween) {
            ASSERT_TRUE(capture.WaitForError("dropped as line noise")) << capture.Errors();
        }
        send(stream);
        ASSERT_TRUE(WaitForFiles(out, 1)) << capture.Errors();
        capture.Signal(SIGTERM);
        EXPECT_EQ(capture.WaitForExit(), 0);
        const std::vector<std::string> files = HistoryFiles(out, ".txt");
        ASSERT_EQ(files.size(), 1u);
        const std::string history = ReadAll(files[0]);
        if (silenceBetween) {
            EXPECT_TRUE(history == expected);
        } else {
            ASSERT_GE(history.size(), expected.size()) << capture.Errors();
            const std::string before = history.substr(0, history.size() - expected.size());
            EXPECT_TRUE(history.compare(before.size(), std::string::npos, expected) == 0);
            EXPECT_LE(before.size(), 511u);
            EXPECT_TRUE(decodedNoise.size() >= before.size() &&
                        decodedNoise.compare(decodedNoise.size() - before.size(), std::string::npos,
                                             before) == 0)
                << before;
        }
        ::close(master);
    }
}

// The histories kept aside in the state folder (XDG_STATE_HOME of the test) when their own
// place could not take them.
std::vector<std::string> KeptFiles(const fs::path& state) {
    const fs::path kept = state / "klt" / "kept";
    return fs::is_directory(kept) ? HistoryFiles(kept, ".txt") : std::vector<std::string>{};
}

// A history whose output fails at the end (its folder gone, standard output a pipe whose
// reader has gone) is not lost: it is kept in the state folder, the message names that file,
// and the status is 1.
TEST_F(KltCapture, OnceKeepsAHistoryItCannotWrite) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    struct Case {
        const char* what;
        bool folderGone;
        const char* says;
    };
    const Case cases[] = {
        {"the output's folder removed", true, "/out/h.txt: "},
        {"standard output a broken pipe", false, "standard output: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path state = m_folder / "state";
        fs::remove_all(state);
        fs::create_directories(m_folder / "out");
        Simulator simulator(FastPlay(stream));
        const std::string port = simulator.PortName();
        std::vector<std::string> arguments{port};
        if (c.folderGone) {
            arguments.push_back(PathOf("out/h.txt"));
        }
        const fs::path logs = m_folder / (c.folderGone ? "logs1" : "logs2"); // not the last's
        fs::create_directory(logs);
        Capture capture(arguments, logs,
                        {{"XDG_STATE_HOME=" + state.string()}, !c.folderGone, false});
        ASSERT_TRUE(capture.WaitForError("marker seen")) << capture.Errors();
        if (c.folderGone) {
            fs::remove_all(m_folder / "out");
        }
        EXPECT_EQ(capture.WaitForExit(), 1) << capture.Errors();
        const std::vector<std::string> kept = KeptFiles(state);
        ASSERT_EQ(kept.size(), 1u) << capture.Errors();
        EXPECT_TRUE(ReadAll(kept[0]) == expected);
        EXPECT_NE(capture.Errors().find(c.says), std::string::npos) << capture.Errors();
        EXPECT_NE(capture.Errors().find("is kept in " + kept[0]), std::string::npos)
            << capture.Errors();
    }
}

// Unattended, a history that its folder cannot take is kept aside and written into the folder
// once it can take it again; a watch that ends before then says where the history is, with
// status 1.
TEST_F(KltCapture, WatchKeepsHistoriesItCannotWriteAndWritesThemLater) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    for (const bool folderReturns : {true, false}) {
        SCOPED_TRACE(folderReturns ? "the folder returns" : "ended before it returns");
        const fs::path state = m_folder / "state";
        const fs::path out = m_folder / "out";
        fs::remove_all(state);
        fs::create_directory(out);
        Simulator simulator({"--delay", "3", "--rate", "1000", stream});
        const std::string port = simulator.PortName();
        const fs::path logs = m_folder / (folderReturns ? "logs1" : "logs2"); // not the last's
        fs::create_directory(logs);
        Capture capture({"--watch", out.string(), port}, logs,
                        {{"XDG_STATE_HOME=" + state.string()}});
        ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
        fs::remove(out); // gone before the history ends
        ASSERT_TRUE(capture.WaitForError("is kept in")) << capture.Errors();
        const std::vector<std::string> kept = KeptFiles(state);
        ASSERT_EQ(kept.size(), 1u) << capture.Errors();
        EXPECT_TRUE(ReadAll(kept[0]) == expected);
        if (folderReturns) {
            fs::create_directory(out);
            ASSERT_TRUE(capture.WaitForError("removed)")) << capture.Errors();
            capture.Signal(SIGTERM);
            EXPECT_EQ(capture.WaitForExit(), 0) << capture.Errors();
            const std::vector<std::string> files = HistoryFiles(out, ".txt");
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(ReadAll(files[0]) == expected);
            EXPECT_TRUE(KeptFiles(state).empty());
        } else {
            capture.Signal(SIGTERM);
            EXPECT_EQ(capture.WaitForExit(), 1) << capture.Errors();
            EXPECT_NE(capture.Errors().find("they are kept in " + kept[0]), std::string::npos)
                << capture.Errors();
            EXPECT_TRUE(ReadAll(kept[0]) == expected);
        }
        fs::remove_all(out);
    }
}

// A history written into a FIFO that nobody reads blocks the write; a request to end still
// ends the tool (a second later at most), and the history is kept aside.
TEST_F(KltCapture, SigtermWhileBlockedWritingKeepsTheHistory) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    const fs::path state = m_folder / "state";
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    Simulator simulator(FastPlay(stream));
    const std::string port = simulator.PortName();
    Capture capture({port, PathOf("fifo")}, m_folder, {{"XDG_STATE_HOME=" + state.string()}});
    ASSERT_TRUE(capture.WaitForError("still writing into " + PathOf("fifo"))) << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(std::chrono::seconds(10)), 1) << capture.Errors();
    const std::vector<std::string> kept = KeptFiles(state);
    ASSERT_EQ(kept.size(), 1u) << capture.Errors();
    EXPECT_TRUE(ReadAll(kept[0]) == expected);
    EXPECT_NE(capture.Errors().find("is kept in " + kept[0]), std::string::npos)
        << capture.Errors();
}

// Unattended, a port that another program holds for a while is tried again until it is free,
// with a line in the log, instead of ending the watch.
TEST_F(KltCapture, WatchRetriesAPortHeldByAnotherProgram) {
    const std::string stream = ReadAll(SAMPLES + "operation-history.prn");
    const std::string expected = Decoded(SAMPLES + "operation-history.prn", m_folder);
    fs::create_directory(PathOf("out"));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    OtherProcess holder(slave);
    ASSERT_TRUE(holder.Ready());
    Capture capture({"--watch", PathOf("out"), slave}, m_folder);
    ASSERT_TRUE(capture.WaitForError("in use by another program")) << capture.Errors();
    holder.End();
    ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
    ASSERT_EQ(::write(master, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    ASSERT_TRUE(WaitForFiles(m_folder / "out", 1)) << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0) << capture.Errors();
    const std::vector<std::string> files = HistoryFiles(m_folder / "out", ".txt");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(ReadAll(files[0]) == expected);
    ::close(master);
}

// Progress that cannot be written (its reader, a log or a terminal, has gone) is dropped:
// the watch goes on writing histories.
TEST_F(KltCapture, ABrokenProgressOutputIsNotFatal) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = Decoded(stream, m_folder);
    fs::create_directory(PathOf("out"));
    Simulator simulator(FastPlay(stream, {"--repeat"}));
    const std::string port = simulator.PortName();
    Capture capture({"--watch", PathOf("out"), port}, m_folder, {{}, false, true});
    ASSERT_TRUE(WaitForFiles(m_folder / "out", 1));
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0);
    const std::vector<std::string> files = HistoryFiles(m_folder / "out", ".txt");
    ASSERT_GE(files.size(), 1u);
    EXPECT_TRUE(ReadAll(files[0]) == expected);
}

// A name with a newline would start a line of its own in a log: names are quoted where they
// hold control characters, so every line of standard error is one of the tool's.
TEST_F(KltCapture, NamesWithANewlineAreQuoted) {
    EXPECT_EQ(Run({"no\nport", PathOf("h.txt")}), 1);
    EXPECT_NE(m_stderr.find("klt-capture: \"no\\nport\": "), std::string::npos) << m_stderr;
    EXPECT_EQ(Run({"ttyS0", PathOf("no\nfolder/h.txt")}), 1);
    EXPECT_NE(m_stderr.find("\"" + PathOf("no\\nfolder/h.txt") + "\": "), std::string::npos)
        << m_stderr;
    std::size_t start = 0;
    for (std::size_t end; (end = m_stderr.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_EQ(m_stderr.compare(start, 13, "klt-capture: "), 0) << m_stderr;
    }
}

// A pseudo-terminal the test writes into as the machine would.
class MachineLine {
public:
    MachineLine() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_port = ::ptsname(m_master);
        }
    }
    ~MachineLine() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    const std::string& Port() const { return m_port; }
    void Send(const std::string& bytes) {
        EXPECT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_master = -1;
    std::string m_port;
};

// The value of a field of a manifest, as written: a number, or a string with its quotes.
std::string Field(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return "(missing)";
    }
    const std::size_t start = at + key.size();
    return json.substr(start, json.find_first_of(",\n", start) - start);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string TodayStamp() {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d", std::localtime(&now));
    return stamp;
}

// Beside every history: NAME.prn, every byte read (line noise before the marker included),
// and NAME.json, its manifest; both in place when NAME.txt appears. The metrics file counts
// it under the label.
TEST_F(KltCapture, WatchWritesTheRawStreamAndAManifestBesideEveryHistory) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string sent = ReadAll(stream);
    const std::string expected = Decoded(stream, m_folder);
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    Simulator simulator(FastPlay(stream, {"--junk", "40"}));
    const std::string port = simulator.PortName();
    ASSERT_FALSE(port.empty());
    Capture capture(
        {"--watch", out.string(), "--name", "press-1", "--metrics", PathOf("capture.prom"), port},
        m_folder);
    std::vector<std::string> files;
    ASSERT_TRUE(WaitFor([&] {
        files = HistoryFiles(out, ".txt");
        return !files.empty();
    })) << capture.Errors();
    const std::string stem = files[0].substr(0, files[0].size() - 4);
    EXPECT_TRUE(fs::exists(stem + ".prn") && fs::exists(stem + ".json")) << "after the .txt";
    EXPECT_EQ(fs::path(stem).filename().string().rfind("press-1-", 0), 0u) << stem;

    const std::string text = ReadAll(files[0]);
    const std::string raw = ReadAll(stem + ".prn");
    // The noise may end up as text before the marker.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_TRUE(text.compare(text.size() - expected.size(), std::string::npos, expected) == 0);
    ASSERT_EQ(raw.size(), sent.size() + 40);
    EXPECT_TRUE(raw.compare(40, std::string::npos, sent) == 0);

    const std::string json = ReadAll(stem + ".json");
    EXPECT_EQ(Field(json, "port"), Quoted(port)) << json;
    EXPECT_EQ(Field(json, "device"), Quoted("/dev/" + port));
    EXPECT_EQ(Field(json, "bytes_raw"), std::to_string(raw.size()));
    EXPECT_EQ(Field(json, "bytes"), std::to_string(text.size()));
    EXPECT_EQ(Field(json, "lines"), std::to_string(std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ(Field(json, "sha256"), Quoted(CSha256::Hex(text)));
    EXPECT_EQ(Field(json, "status"), Quoted("complete"));
    EXPECT_EQ(Field(json, "version"), Quoted(KLT_VERSION));
    for (const char* time : {"started", "ended"}) {
        const std::string value = Field(json, time);
        // "2026-12-13T04:32:41+00:00", quotes included
        EXPECT_TRUE(value.size() == 27 && value[11] == 'T' &&
                    (value[20] == '+' || value[20] == '-'))
            << value;
    }

    ASSERT_TRUE(WaitFor([&] {
        return ReadAll(PathOf("capture.prom"))
                   .find("klt_capture_histories_total{port=\"press-1\"} 1\n") != std::string::npos;
    })) << ReadAll(PathOf("capture.prom"));
    const std::string metrics = ReadAll(PathOf("capture.prom"));
    for (const std::string& line :
         {std::string("# TYPE klt_capture_histories_total counter\n"),
          "klt_capture_raw_bytes_total{port=\"press-1\"} " + std::to_string(raw.size()) + "\n",
          std::string("klt_capture_write_errors_total{port=\"press-1\"} 0\n"),
          std::string("klt_capture_noise_bytes_dropped_total{port=\"press-1\"} 0\n"),
          std::string("klt_capture_histories_undelivered{port=\"press-1\"} 0\n"),
          std::string("klt_capture_last_history_timestamp_seconds{port=\"press-1\"} 1")}) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << "\n" << metrics;
    }
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0) << capture.Errors();
}

// Killed without a word in the middle of a history (as a power loss ends it): the next start
// makes what was flushed a history of its own, "interrupted", with its raw bytes and
// manifest; the hidden partial files are gone.
TEST_F(KltCapture, AHistoryCutByAKillBecomesAnInterruptedHistoryAtTheNextStart) {
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    MachineLine line;
    ASSERT_FALSE(line.Port().empty());
    const std::vector<std::string> arguments{"--watch",          out.string(), "--name",   "press",
                                             "--flush-interval", "0.2",        line.Port()};
    const std::string sent = "BOOT\r****\rLINE 1\rLINE 2\rLINE 3 NOT END";
    const std::string lines = "BOOT\r\n****\r\nLINE 1\r\nLINE 2\r\n";
    {
        Capture capture(arguments, m_folder);
        ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
        line.Send(sent);
        ASSERT_TRUE(capture.WaitForError("marker seen")) << capture.Errors();
        // Flushed: the lines so far and every byte read.
        ASSERT_TRUE(WaitFor([&] {
            return ReadAll((out / ".press.partial.txt").string()) == lines &&
                   ReadAll((out / ".press.partial.prn").string()) == sent;
        })) << capture.Errors();
        capture.Signal(SIGKILL);
        EXPECT_EQ(capture.WaitForExit(), -1);
    }
    EXPECT_TRUE(HistoryFiles(out, ".txt").empty());

    Capture capture(arguments, out);
    ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
    EXPECT_NE(capture.Errors().find("an interrupted history was written"), std::string::npos)
        << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0) << capture.Errors();

    const std::vector<std::string> files = HistoryFiles(out, ".txt");
    ASSERT_EQ(files.size(), 1u);
    const std::string stem = files[0].substr(0, files[0].size() - 4);
    EXPECT_EQ(ReadAll(files[0]), lines);
    EXPECT_EQ(ReadAll(stem + ".prn"), sent);
    const std::string json = ReadAll(stem + ".json");
    EXPECT_EQ(Field(json, "status"), Quoted("interrupted")) << json;
    EXPECT_EQ(Field(json, "lines"), "4");
    EXPECT_EQ(Field(json, "bytes_raw"), std::to_string(sent.size()));
    EXPECT_EQ(Field(json, "sha256"), Quoted(CSha256::Hex(lines)));
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

// Old histories go, with their raw stream, manifest and UTF-8 copy; only the label's own
// files, by the time in their names.
TEST_F(KltCapture, KeepDaysRemovesOnlyItsOwnOldFiles) {
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    const std::string today = "press-" + TodayStamp() + "-000001";
    const std::vector<std::string> removed = {
        "press-20200101-000000.txt", "press-20200101-000000.prn", "press-20200101-000000.json",
        "press-20200101-000000.utf8.txt", "press-20200101-000000-2.txt"};
    const std::vector<std::string> kept = {today + ".txt",
                                           today + ".prn",
                                           "other-20200101-000000.txt",
                                           "press-2-20200101-000000.txt",
                                           "press-20200101-000000.txt.bak",
                                           "press-notes.txt"};
    for (const std::string& name : removed) {
        WriteFile((out / name).string(), "x");
    }
    for (const std::string& name : kept) {
        WriteFile((out / name).string(), "x");
    }
    MachineLine line;
    Capture capture({"--watch", out.string(), "--name", "press", "--keep-days", "3", line.Port()},
                    m_folder);
    ASSERT_TRUE(capture.WaitForError("waiting for the marker")) << capture.Errors();
    EXPECT_NE(capture.Errors().find("removed 5 files older than 3 days"), std::string::npos)
        << capture.Errors();
    capture.Signal(SIGTERM);
    EXPECT_EQ(capture.WaitForExit(), 0);
    for (const std::string& name : removed) {
        EXPECT_FALSE(fs::exists(out / name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
}

// A Unix datagram socket of the test's, where the service manager's would be.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name) : m_name(name) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') {
            address.sun_path[0] = '\0';
        }
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                      name.size() + (name[0] == '@' ? 0 : 1));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    bool Bound() const { return m_bound; }

    // Datagrams until one equals message; true when it came.
    bool WaitFor(const std::string& message, std::vector<std::string>& seen) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (size > 0) {
                seen.emplace_back(buffer, static_cast<std::size_t>(size));
                if (seen.back() == message) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_bound = false;
};

// The service manager hears READY=1 once the capture waits, a status line counting today's
// histories, the watchdog at half its period, and STOPPING=1 when asked to end; also on an
// abstract socket.
TEST_F(KltCapture, TheServiceManagerIsToldReadyStatusWatchdogAndStopping) {
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    WriteFile((out / ("press-" + TodayStamp() + "-000001.txt")).string(), "x");
    for (const std::string& name :
         {PathOf("notify"), "@klt-test-notify-" + std::to_string(::getpid())}) {
        SCOPED_TRACE(name);
        NotifySocket socket(name);
        ASSERT_TRUE(socket.Bound());
        MachineLine line;
        struct Setup setup;
        setup.environment = {"NOTIFY_SOCKET=" + name, "WATCHDOG_USEC=200000"};
        Capture capture({"--watch", out.string(), "--name", "press", line.Port()}, m_folder, setup);
        std::vector<std::string> seen;
        EXPECT_TRUE(socket.WaitFor("READY=1", seen)) << testing::PrintToString(seen);
        EXPECT_TRUE(socket.WaitFor("STATUS=press: waiting for a history (1 today)", seen))
            << testing::PrintToString(seen);
        EXPECT_TRUE(socket.WaitFor("WATCHDOG=1", seen)) << testing::PrintToString(seen);
        capture.Signal(SIGTERM);
        EXPECT_TRUE(socket.WaitFor("STOPPING=1", seen)) << testing::PrintToString(seen);
        EXPECT_EQ(capture.WaitForExit(), 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "READY=1"), 1);
    }
}

} // namespace
