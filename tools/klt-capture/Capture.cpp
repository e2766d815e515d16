#include "EventLoop.h"
#include "Health.h"
#include "HistoryOutput.h"
#ifdef KLT_WITH_MQTT
#include "MqttPublisher.h"
#endif
#include "Options.h"
#include "Progress.h"
#include "Texts.h"
#include "WatchFolder.h"

#include "core/app/ServiceNotify.h"
#include "core/app/TerminationWatch.h"
#include "core/document/KLTDoc.h"
#include "core/document/RecoveryFile.h"
#include "core/io/FileIO.h"
#include "core/io/HistoryManifest.h"
#include "core/reception/ComAPI.h"
#include "core/reception/ReceptionController.h"
#include "core/reception/SerialDevice.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The shell's own timer: looks after the device and the status line once a second. Its id
// lies above the controller's.
constexpr unsigned TIMER_WATCHDOG = 100;
constexpr unsigned WATCHDOG_MS = 1000;
// While a history is being written: the loop looks whether the write has ended, and after a
// request to end gives it this long before the history is kept aside instead.
constexpr unsigned TIMER_WRITE_CHECK = 101;
constexpr unsigned WRITE_CHECK_MS = 20;
constexpr unsigned TIMER_WRITE_GIVE_UP = 102;
constexpr unsigned WRITE_GIVE_UP_MS = 1000;
constexpr unsigned SLOW_WRITE_TICKS = 2; // watchdog ticks before a slow write is told
// Watch: what has arrived is flushed to the folder (the period is an option); the metrics
// are written every minute besides every event; the service manager's watchdog is fed.
constexpr unsigned TIMER_FLUSH = 103;
constexpr unsigned TIMER_METRICS = 104;
constexpr unsigned METRICS_MS = 60000;
constexpr unsigned TIMER_SERVICE_WATCHDOG = 105;

constexpr std::string_view BY_ID_FOLDER = "/dev/serial/by-id/";

// The prefix of a watch folder's file names: the port's name, or for a stable
// /dev/serial/by-id/ path the adapter's name in it.
std::string DefaultLabel(const std::string& port) {
    if (port.rfind(BY_ID_FOLDER, 0) == 0 && port.size() > BY_ID_FOLDER.size()) {
        return history_output::PortFileStem(port.substr(port.rfind('/') + 1));
    }
    return history_output::PortFileStem(port);
}

// The stable name of the device: the port itself when it is a /dev/serial/by-id/ path, else
// the by-id link that leads to the same device, else the device's path.
std::string StableDevice(const std::string& port, const std::string& devicePath) {
    if (port.rfind(BY_ID_FOLDER, 0) == 0) {
        return port;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::string(BY_ID_FOLDER), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (std::filesystem::equivalent(it->path(), devicePath, ignored)) {
            return it->path().string();
        }
    }
    return devicePath;
}

// The local date as a number (20261213), for the count of today's histories.
int LocalDate(std::time_t when) {
    const std::tm* local = std::localtime(&when);
    return local ? (local->tm_year + 1900) * 10000 + (local->tm_mon + 1) * 100 + local->tm_mday : 0;
}

const char* OpenRefusedText(SerialOpenError why) {
    switch (why) {
    case SerialOpenError::Busy:
        return capture_text::BUSY;
    case SerialOpenError::PermissionDenied:
        return capture_text::NO_PERMISSION;
    case SerialOpenError::Missing:
        return capture_text::NOT_CONNECTED;
    default:
        return capture_text::OPEN_FAILED;
    }
}

class CCaptureShell final : public IReceptionClock, public IReceptionSink {
public:
    CCaptureShell(const CaptureOptions& options, CaptureHooks hooks)
        : m_options(options), m_progress(options.port, kltio::StandardErrorIsTerminal()),
          m_loop([this](unsigned id) { OnTimer(id); }),
          m_controller(*this, *this, m_doc, MakeTimings(options)),
          m_onHistoryWritten(std::move(hooks.onHistoryWritten)),
          m_undeliveredHistories(std::move(hooks.undeliveredHistories)) {
        char path[CComAPI::DEVICE_PATH_SIZE];
        if (CComAPI::BuildDevicePath(options.port.c_str(), path, sizeof path)) {
            m_devicePath = path;
        }
        if (options.Watching()) {
            m_watch = std::make_unique<CWatchFolder>(
                options.watchFolder,
                options.label.empty() ? DefaultLabel(options.port) : options.label, options.port,
                StableDevice(options.port, m_devicePath));
        }
    }

    int Run();

    // The clock.
    void SetTimer(unsigned id, unsigned periodMs) override { m_loop.SetTimer(id, periodMs); }
    void KillTimer(unsigned id) override { m_loop.KillTimer(id); }

    // The sink.
    void PostToUiThread(std::function<void()> task) override { m_loop.Post(std::move(task)); }
    void ApplyFlags(unsigned) override {}
    void ShowPortName(const char*) override {}
    bool SaveModified() override { return true; } // every history is written when it ends
    void ClearView() override {}
    void InvalidateView() override {}
    void FollowTheEnd() override { UpdateProgress(); }
    // The tool tells what happened in its own words, by the event.
    void ShowMessage(unsigned, ReceptionIcon) override {}
    bool ChoosePort(char*) override { return false; }
    int RunWaitDialog() override;
    void EndWaitDialog(int result) override { m_waitResult = result; }
    void OnReceptionEvent(ReceptionEvent event) override;

private:
    static CReceptionController::Timings MakeTimings(const CaptureOptions& options) {
        CReceptionController::Timings timings;
        // Unattended, the machine may send its next history at any time: no time-out.
        timings.markerTimeoutMs = options.Watching() ? UINT_MAX : options.markerTimeoutMs;
        return timings;
    }

    bool DevicePresent() const {
        return !m_devicePath.empty() && SerialDeviceExists(m_devicePath.c_str());
    }

    void UpdateProgress() { m_progress.Update(m_controller.ReceivedBytes(), m_doc.GetLineCount()); }
    void OnTimer(unsigned id);
    void OnWatchdog();
    void OnSignal(int signal);
    void HandleSignal();
    void AfterReception();
    void CancelWait();
    void BeginReception();
    // Writes what has been received; a status other than Complete tells the reader that the
    // history is cut short.
    void WriteHistory(manifest::Status status);
    struct History {
        std::string path;
        std::string bytes;
        std::size_t lines;
        bool partial;
        std::time_t when;
        std::string kept; // where the history waits when path could not take it
    };
    // Watch: the start and what follows each history written into the folder.
    void StartWatching();
    void HistoryWritten(const std::string& txtPath);
    void Flush();
    void RemoveOldHistories();
    void UpdateMetrics();
    void TellStatus(const std::string& what);
    std::string WaitingStatus();
    bool SaveFile(History& history);
    // Writes bytes to path on a thread of its own while the loop goes on, so that a write
    // that blocks (a FIFO nobody reads) cannot hold up a request to end.
    bool WriteWhileRunning(const std::string& bytes, const std::string& path, bool utf8,
                           std::error_code& error);
    // Writes the history into a folder of the user's (the state folder, else the temporary
    // folder); the file's path, or empty when no folder took it.
    std::string KeepAside(const History& history, std::string& problem);
    void RetryUnsaved();
    void Finish(int status) {
        m_status = status;
        m_done = true;
    }

    const CaptureOptions& m_options;
    CProgress m_progress;
    CEventLoop m_loop;
    CKLTDoc m_doc;
    CReceptionController m_controller;
    std::function<void(const std::string& dir, const std::string& name)> m_onHistoryWritten;
    std::function<std::size_t()> m_undeliveredHistories;
    std::unique_ptr<CWatchFolder> m_watch; // watch mode only
    CaptureMetrics m_metrics;
    CServiceStatus m_service;
    int m_todayDate = 0;
    std::size_t m_todayHistories = 0;
    std::string m_devicePath;
    std::time_t m_historyStart = 0;

    int m_waitResult = -1; // while the wait runs: -1, then how it ended
    bool m_waitRunning = false;
    bool m_done = false;
    int m_status = EXIT_RECEIVED;
    int m_signal = 0;    // the signal that asked the tool to end
    bool m_lost = false; // the device went away during this reception
    bool m_awaitingDevice = false;
    bool m_retryOpen = false;           // watch: the port was refused
    bool m_retryDue = false;            // and is opened again at the next tick
    std::uint64_t m_markerTextSeen = 0; // bytes the marker search had at the last tick
    bool m_received = false;            // a history arrived whole (once mode)
    std::vector<History> m_unsaved;     // watch: written as soon as the folder takes them
    unsigned m_ticks = 0;
    bool m_writing = false;      // a history is being written
    bool m_writeGivenUp = false; // that write is left behind: the process is to end
    bool m_signalWhileWriting = false;
    unsigned m_writeTicks = 0;                             // watchdog ticks since the write began
    std::string m_writingTo;                               // where
    SerialOpenError m_lastRefusal = SerialOpenError::None; // watch: told once per reason
};

int CCaptureShell::Run() {
    std::error_code error;
    if (!m_options.Watching() && !history_output::CheckTarget(m_options.output, error)) {
        m_progress.Event(QuotedName(m_options.output) + ": " + error.message());
        return EXIT_PORT_OR_FILE_ERROR;
    }
    if (m_options.Watching() &&
        kltio::ClassifyPath(m_options.watchFolder) != kltio::NodeKind::Directory) {
        m_progress.Event(QuotedName(m_options.watchFolder) + ": no such folder");
        return EXIT_PORT_OR_FILE_ERROR;
    }
    if (m_devicePath.empty()) {
        m_progress.Event("too long for a port name or device path");
        return EXIT_PORT_OR_FILE_ERROR;
    }
    // A request to end (SIGTERM, Ctrl+C, a closed console) reaches the event loop, so the
    // reception ends through the same steps as any other event.
    const std::unique_ptr<kltapp::CTerminationWatch> watch = kltapp::WatchTermination(
        [this](int signal) { m_loop.Post([this, signal] { OnSignal(signal); }); });
    if (!watch) {
        m_progress.Event("cannot watch for requests to end");
        return EXIT_PORT_OR_FILE_ERROR;
    }
    // Progress that cannot be written is dropped; a broken output is an error of its own.
    kltapp::IgnoreBrokenPipes();
    m_controller.SetPortName(m_options.port);
    // Unattended, noise may come just before a history: the marker is looked for in all
    // that comes, not only in the first 511 bytes.
    m_controller.SetMarkerWindowSlides(m_options.Watching());
    m_loop.SetTimer(TIMER_WATCHDOG, WATCHDOG_MS);
    if (m_options.Watching()) {
        StartWatching();
    }
    m_controller.Start();
    m_loop.Run(
        [this] { return m_done || m_controller.GetState() == CReceptionController::STATE_READY; });
    if (!m_done) {
        BeginReception();
    }
    m_loop.Run([this] { return m_done; });
    m_service.Stopping();
    m_controller.Shutdown();
    RetryUnsaved();
    UpdateMetrics();
    if (!m_unsaved.empty()) {
        std::string kept;
        std::size_t lost = 0;
        for (const History& history : m_unsaved) {
            if (history.kept.empty()) {
                ++lost;
            } else {
                kept += (kept.empty() ? "" : ", ") + QuotedName(history.kept);
            }
        }
        if (!kept.empty()) {
            m_progress.Event(std::to_string(m_unsaved.size() - lost) +
                             " histories could not be written into " +
                             QuotedName(m_options.watchFolder) + "; they are kept in " + kept);
        }
        if (lost != 0) {
            m_progress.Event(std::to_string(lost) +
                             " histories could be written nowhere and are lost");
        }
        return EXIT_PORT_OR_FILE_ERROR;
    }
    return m_status;
}

void CCaptureShell::StartWatching() {
    m_controller.SetRawObserver([this](std::string_view raw) {
        m_watch->AddRaw(raw);
        m_metrics.rawBytes += raw.size();
    });
    const std::time_t now = std::time(nullptr);
    m_todayDate = LocalDate(now);
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_options.watchFolder, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::tm when{};
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
            name.find(".utf8.txt") == std::string::npos &&
            manifest::ParseHistoryName(name, m_watch->Label(), when) &&
            (when.tm_year + 1900) * 10000 + (when.tm_mon + 1) * 100 + when.tm_mday == m_todayDate) {
            ++m_todayHistories;
        }
    }
    error.clear();
    const std::string recovered = m_watch->RecoverInterrupted(error);
    if (error) {
        ++m_metrics.writeErrors;
        m_progress.Event("an interrupted history could not be put into " +
                         QuotedName(m_options.watchFolder) + ": " + error.message());
    } else if (!recovered.empty()) {
        m_progress.Event("an interrupted history was written to " + QuotedName(recovered));
        HistoryWritten(recovered);
    }
    RemoveOldHistories();
    m_loop.SetTimer(TIMER_FLUSH, m_options.flushIntervalMs);
    if (!m_options.metricsPath.empty()) {
        m_loop.SetTimer(TIMER_METRICS, METRICS_MS);
    }
    if (const unsigned period = ServiceWatchdogPeriodMs(); period != 0) {
        m_loop.SetTimer(TIMER_SERVICE_WATCHDOG, period);
    }
    UpdateMetrics();
}

// Once a history's files are all in the folder: the one place that says so.
void CCaptureShell::HistoryWritten(const std::string& txtPath) {
    const std::time_t now = std::time(nullptr);
    ++m_metrics.histories;
    m_metrics.lastHistory = now;
    if (LocalDate(now) != m_todayDate) {
        m_todayDate = LocalDate(now);
        m_todayHistories = 0;
    }
    ++m_todayHistories;
    if (m_onHistoryWritten) {
        m_onHistoryWritten(m_options.watchFolder,
                           kltio::FileNameOfPath(CWatchFolder::StemOf(txtPath)));
    }
    RemoveOldHistories();
    UpdateMetrics();
}

void CCaptureShell::Flush() {
    std::error_code error;
    if (!m_watch->Flush(m_doc, error)) {
        ++m_metrics.writeErrors;
        m_progress.Event("what has arrived could not be flushed into " +
                         QuotedName(m_options.watchFolder) + ": " + error.message());
        UpdateMetrics();
    }
}

void CCaptureShell::RemoveOldHistories() {
    if (m_options.keepDays == 0) {
        return;
    }
    const std::size_t removed = m_watch->RemoveOlderThan(m_options.keepDays, std::time(nullptr));
    if (removed != 0) {
        m_progress.Event("removed " + std::to_string(removed) + " files older than " +
                         std::to_string(m_options.keepDays) + " days");
    }
}

void CCaptureShell::UpdateMetrics() {
    if (!m_watch || m_options.metricsPath.empty()) {
        return;
    }
    m_metrics.devicePresent = DevicePresent();
    m_metrics.undelivered = m_undeliveredHistories ? m_undeliveredHistories() : 0;
    std::error_code error;
    if (!WriteMetrics(m_options.metricsPath, m_metrics, m_watch->Label(), error)) {
        m_progress.Event(QuotedName(m_options.metricsPath) + ": " + error.message());
    }
}

void CCaptureShell::TellStatus(const std::string& what) {
    if (m_watch) {
        m_service.Status(m_watch->Label() + ": " + what);
    }
}

std::string CCaptureShell::WaitingStatus() {
    return "waiting for a history (" + std::to_string(m_todayHistories) + " today)";
}

int CCaptureShell::RunWaitDialog() {
    m_service.Ready();
    TellStatus(WaitingStatus());
    m_progress.SetState("waiting for the marker");
    m_progress.Event("opened; waiting for the marker");
    m_lastRefusal = SerialOpenError::None;
    m_markerTextSeen = 0;
    m_waitResult = -1;
    m_waitRunning = true;
    m_loop.Run([this] { return m_waitResult != -1 || m_done; });
    m_waitRunning = false;
    return m_waitResult == -1 ? 2 : m_waitResult;
}

void CCaptureShell::OnReceptionEvent(ReceptionEvent event) {
    const bool watching = m_options.Watching();
    switch (event) {
    case ReceptionEvent::MarkerSeen:
        m_historyStart = std::time(nullptr);
        if (m_watch) {
            std::error_code error;
            m_watch->BeginHistory(m_historyStart, error);
            if (error) {
                ++m_metrics.writeErrors;
                m_progress.Event("cannot flush into " + QuotedName(m_options.watchFolder) + ": " +
                                 error.message());
            }
            TellStatus("receiving a history");
            UpdateMetrics();
        }
        m_progress.SetState("receiving");
        UpdateProgress();
        m_progress.Event("marker seen; receiving");
        return;
    case ReceptionEvent::Finished:
        WriteHistory(manifest::Status::Complete);
        break;
    case ReceptionEvent::Stopped:
        // Asked to end, or the device went away; said where it happened.
        WriteHistory(m_lost ? manifest::Status::LineLost : manifest::Status::Stopped);
        break;
    case ReceptionEvent::Cancelled:
        break;
    case ReceptionEvent::LineLost:
        // The marker had been seen when a history's time was taken.
        m_progress.Event(m_historyStart != 0 ? capture_text::LOST_RECEIVING
                                             : capture_text::LOST_WAITING);
        m_lost = true;
        if (m_doc.GetLineCount() > 0) {
            WriteHistory(manifest::Status::LineLost);
        } else if (m_watch && m_watch->Receiving()) {
            m_watch->AbandonHistory(); // no line: no history; its raw bytes go with the next
        }
        break;
    case ReceptionEvent::TimedOut:
        if (!watching) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g s", m_options.markerTimeoutMs / 1000.0);
            char text[512];
            std::snprintf(text, sizeof text, capture_text::NO_MARKER, limit, limit);
            m_progress.Event(text);
            Finish(EXIT_TIMED_OUT);
            return;
        }
        break; // the wait simply starts again
    case ReceptionEvent::PortNotConnected:
        if (watching) {
            m_progress.Event(QuotedName(m_devicePath) + " is gone");
            m_lost = true; // it may be plugged in again: wait for it
            break;
        }
        m_progress.Event(capture_text::NOT_CONNECTED);
        Finish(EXIT_PORT_OR_FILE_ERROR);
        return;
    case ReceptionEvent::OpenRefused:
        if (watching) {
            // Unattended, a port held for a moment by another program, or one whose device
            // is not ready yet, is tried again; told once for each reason.
            if (m_controller.OpenError() != m_lastRefusal) {
                m_lastRefusal = m_controller.OpenError();
                m_progress.Event(std::string(OpenRefusedText(m_lastRefusal)) +
                                 " (trying again every second)");
            }
            m_retryOpen = true;
            break;
        }
        m_progress.Event(OpenRefusedText(m_controller.OpenError()));
        Finish(EXIT_PORT_OR_FILE_ERROR);
        return;
    }
    UpdateMetrics();
    // The controller is READY again: what comes next is decided on the loop.
    m_loop.Post([this] { AfterReception(); });
}

void CCaptureShell::WriteHistory(manifest::Status status) {
    const bool partial = status != manifest::Status::Complete;
    std::string path = m_options.output;
    if (m_options.Watching()) {
        path = history_output::NameInFolder(m_options.watchFolder, m_watch->Label(),
                                            m_historyStart ? m_historyStart : std::time(nullptr));
    }
    const std::size_t lines = m_doc.GetLineCount();
    const std::string bytes = history_output::FileBytes(m_doc);
    const std::time_t when = m_historyStart ? m_historyStart : std::time(nullptr);
    m_doc.ClearHistory();
    m_historyStart = 0;
    if (!partial && !m_options.Watching()) {
        m_received = true;
    }
    History history{path, bytes, lines, partial, when, {}};
    if (m_watch) {
        // The .prn and the manifest go first: a collector takes the .txt as the sign that
        // all three are there.
        std::error_code error;
        if (!m_watch->FinishHistory(path, bytes, lines, status, when, error)) {
            ++m_metrics.writeErrors;
            m_progress.Event("the raw stream or manifest of " + QuotedName(path) +
                             " could not be written: " + error.message());
        }
    }
    if (!SaveFile(history)) {
        ++m_metrics.writeErrors;
        if (m_options.Watching()) {
            m_unsaved.push_back(std::move(history));
        } else {
            Finish(EXIT_PORT_OR_FILE_ERROR);
        }
    }
}

bool CCaptureShell::SaveFile(History& history) {
    const std::string where = history.path == "-" ? "standard output" : QuotedName(history.path);
    std::error_code error;
    if (WriteWhileRunning(history.bytes, history.path, m_options.utf8, error)) {
        std::string note;
        if (!history.kept.empty()) {
            std::error_code ignored; // a copy left behind is only a copy
            kltio::RemoveFile(history.kept, ignored);
            note = " (its copy " + QuotedName(history.kept) + " removed)";
        }
        m_progress.Event("saved " + where + " with " + std::to_string(history.lines) + " lines" +
                         (history.partial ? " (cut short)" : "") + note);
        if (m_watch) {
            HistoryWritten(history.path);
        }
        return true;
    }
    std::string message = where + ": " + error.message();
    std::string problem;
    if (history.kept.empty()) {
        history.kept = KeepAside(history, problem);
    }
    if (!history.kept.empty()) {
        message += "; the history (" + std::to_string(history.lines) + " lines) is kept in " +
                   QuotedName(history.kept);
    } else {
        message += "; the history could not be kept elsewhere either (" + problem + ")";
    }
    if (m_options.Watching()) {
        message += "; trying again every 10 s";
    }
    m_progress.Event(message);
    return false;
}

bool CCaptureShell::WriteWhileRunning(const std::string& bytes, const std::string& path, bool utf8,
                                      std::error_code& error) {
    struct Job {
        std::atomic<bool> done{false};
        bool ok = false;
        std::error_code error;
    };
    // The thread owns what it uses: should it never return, it is left behind and the
    // process ends without it.
    const auto job = std::make_shared<Job>();
    std::thread writer([job, bytes, path, utf8] {
        job->ok = history_output::Write(bytes, path, utf8, job->error);
        job->done = true;
    });
    m_writing = true;
    m_writeGivenUp = false;
    m_writeTicks = 0;
    m_writingTo = path;
    m_loop.SetTimer(TIMER_WRITE_CHECK, WRITE_CHECK_MS);
    if (m_signal != 0) {
        m_loop.SetTimer(TIMER_WRITE_GIVE_UP, WRITE_GIVE_UP_MS);
    }
    m_loop.Run([&] { return job->done.load() || m_writeGivenUp; });
    m_loop.KillTimer(TIMER_WRITE_CHECK);
    m_loop.KillTimer(TIMER_WRITE_GIVE_UP);
    m_writing = false;
    if (m_signalWhileWriting) {
        m_signalWhileWriting = false;
        m_loop.Post([this] { HandleSignal(); });
    }
    if (!job->done.load()) {
        writer.detach();
        error = std::make_error_code(std::errc::timed_out);
        return false;
    }
    writer.join();
    error = job->error;
    return job->ok;
}

std::string CCaptureShell::KeepAside(const History& history, std::string& problem) {
    std::vector<std::string> folders;
    const std::string state = CRecoveryFile::DefaultFolder();
    if (!state.empty()) {
        folders.push_back(state + "/kept");
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (!error) {
        const char* user = std::getenv("USER");
        folders.push_back(
            (temp / ("klt-capture-" + std::string(user && *user ? user : "kept"))).string());
    }
    for (const std::string& folder : folders) {
        std::string path;
        error.clear();
        if (kltio::CreatePrivateFolder(folder, error)) {
            path = history_output::NameInFolder(folder, m_options.port, history.when);
            if (WriteWhileRunning(history.bytes, path, false, error)) {
                return path;
            }
        }
        problem += (problem.empty() ? "" : "; ") + QuotedName(folder) + ": " + error.message();
    }
    return {};
}

// Histories whose file could not be written (a full disk, a folder taken away) stay in
// memory and are written as soon as that works again.
void CCaptureShell::RetryUnsaved() {
    while (!m_unsaved.empty() && SaveFile(m_unsaved.front())) {
        m_unsaved.erase(m_unsaved.begin());
    }
}

void CCaptureShell::AfterReception() {
    if (m_done) {
        return;
    }
    if (m_signal != 0) {
        Finish(m_options.Watching() ? EXIT_RECEIVED : 128 + m_signal);
        return;
    }
    if (!m_options.Watching()) {
        Finish(m_received ? EXIT_RECEIVED
               : m_lost   ? EXIT_CONNECTION_LOST
                          : EXIT_PORT_OR_FILE_ERROR);
        return;
    }
    if (m_options.Watching() && (m_lost || !DevicePresent())) {
        m_lost = false;
        m_awaitingDevice = true;
        m_service.Ready();
        TellStatus("waiting for the device");
        m_progress.SetState("waiting for the device");
        m_progress.Event("waiting for " + QuotedName(m_devicePath) + " to return");
        return;
    }
    if (m_retryOpen) {
        m_retryOpen = false;
        m_retryDue = true;
        m_service.Ready();
        TellStatus("waiting for the port");
        m_progress.SetState("waiting for the port");
        return;
    }
    BeginReception();
}

// Ends the wait for the marker as the wait dialog's Cancel would; before the dialog runs
// (the port is opened 10 ms after the start), the reception is stopped instead.
void CCaptureShell::CancelWait() {
    if (m_waitRunning) {
        m_waitResult = 2;
    } else {
        m_controller.OnReceiveStop();
    }
}

void CCaptureShell::BeginReception() {
    m_waitResult = -1;
    m_progress.SetState("opening");
    m_controller.OnReceiveStart();
}

void CCaptureShell::OnTimer(unsigned id) {
    if (id == TIMER_WATCHDOG) {
        OnWatchdog();
        return;
    }
    if (id == TIMER_WRITE_CHECK) {
        return; // the write's loop looks whether it has ended
    }
    if (id == TIMER_FLUSH) {
        Flush();
        return;
    }
    if (id == TIMER_METRICS) {
        UpdateMetrics();
        return;
    }
    if (id == TIMER_SERVICE_WATCHDOG) {
        m_service.Watchdog();
        return;
    }
    if (id == TIMER_WRITE_GIVE_UP) {
        m_loop.KillTimer(TIMER_WRITE_GIVE_UP);
        m_writeGivenUp = true;
        return;
    }
    m_controller.OnTimer(id);
}

void CCaptureShell::OnWatchdog() {
    const int state = m_controller.GetState();
    if (m_writing) {
        if (++m_writeTicks == SLOW_WRITE_TICKS) {
            m_progress.Event("still writing into " + QuotedName(m_writingTo) +
                             " (does anything read it?)");
        }
        return;
    }
    // Not while a history arrives: its end must not wait for a slow folder.
    if (!m_unsaved.empty() && ++m_ticks % 10 == 0 &&
        state != CReceptionController::STATE_RECEIVING) {
        RetryUnsaved();
    }
    if (m_retryDue) {
        m_retryDue = false;
        BeginReception();
        return;
    }
    if (m_awaitingDevice) {
        if (DevicePresent()) {
            m_awaitingDevice = false;
            m_progress.Event(QuotedName(m_devicePath) + " is back");
            UpdateMetrics();
            BeginReception();
        }
        return;
    }
    if (state == CReceptionController::STATE_WAIT_MARKER ||
        state == CReceptionController::STATE_RECEIVING) {
        if (!DevicePresent()) {
            // Unplugged: nothing more can come; what came is kept.
            m_lost = true;
            m_progress.Event(QuotedName(m_devicePath) + " is gone");
            UpdateMetrics();
            if (state == CReceptionController::STATE_RECEIVING) {
                m_loop.RunPending(); // what the reader handed over belongs to it
                m_controller.OnReceiveStop();
            } else {
                CancelWait();
            }
            return;
        }
    }
    if (state == CReceptionController::STATE_WAIT_MARKER && m_options.Watching() && m_waitRunning &&
        m_waitResult == -1) {
        // Text without a marker that has been followed by a second of silence is line
        // noise (the machine starting up, say): it is dropped, and the wait goes on with the
        // port open, so nothing that follows is lost.
        const std::uint64_t received = m_controller.MarkerTextReceived();
        if (!m_controller.MarkerText().empty() && received == m_markerTextSeen) {
            m_progress.Event("no marker in " + std::to_string(m_controller.MarkerText().size()) +
                             " bytes of text; dropped as line noise");
            m_metrics.noiseBytes += m_controller.MarkerText().size();
            m_controller.DropMarkerText();
        }
        m_markerTextSeen = received;
    }
    if (state == CReceptionController::STATE_WAIT_MARKER ||
        state == CReceptionController::STATE_RECEIVING) {
        UpdateProgress();
    }
}

void CCaptureShell::OnSignal(int signal) {
    if (m_signal != 0) {
        return;
    }
    m_signal = signal;
    m_service.Stopping();
    if (m_writing) {
        // A history is being written: it gets a second more, then it is kept aside; the
        // request is taken up once that is done.
        m_loop.SetTimer(TIMER_WRITE_GIVE_UP, WRITE_GIVE_UP_MS);
        m_signalWhileWriting = true;
        return;
    }
    HandleSignal();
}

void CCaptureShell::HandleSignal() {
    const int signal = m_signal;
    const int state = m_controller.GetState();
    if (state == CReceptionController::STATE_RECEIVING) {
        m_loop.RunPending();
        m_progress.Event(std::string(signal == SIGINT ? "interrupted" : "asked to stop") +
                         "; writing the " + std::to_string(m_doc.GetLineCount()) +
                         " lines received so far");
        m_controller.OnReceiveStop();
        return;
    }
    if (state == CReceptionController::STATE_WAIT_MARKER) {
        CancelWait(); // READY then ends the tool
        return;
    }
    Finish(m_options.Watching() ? EXIT_RECEIVED : 128 + signal);
}

} // namespace

int RunCapture(const CaptureOptions& options, CaptureHooks hooks) {
#ifdef KLT_WITH_MQTT
    // Made before the capture and gone after it, so every history it hands over is seen.
    std::unique_ptr<CMqttPublisher> publisher;
    if (!options.mqttUrl.empty() &&
        kltio::ClassifyPath(options.watchFolder) == kltio::NodeKind::Directory) {
        std::string problem;
        publisher = StartCapturePublisher(
            options, options.label.empty() ? DefaultLabel(options.port) : options.label, problem);
        if (!publisher) {
            std::fprintf(stderr, "klt-capture: %s\n", problem.c_str());
            return EXIT_PORT_OR_FILE_ERROR;
        }
        hooks.onHistoryWritten = [&publisher](const std::string& dir, const std::string& name) {
            publisher->Publish(dir, name);
        };
        hooks.undeliveredHistories = [&publisher] { return publisher->Undelivered(); };
    }
#endif
    CCaptureShell shell(options, std::move(hooks));
    return shell.Run();
}
