#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the command line asked for.
struct CaptureOptions {
    std::string port;         // as the serial link opens it: ttyUSB0, pts/3 or a path
    std::string output = "-"; // once: the history file, "-" for standard output
    std::string watchFolder;  // watch: where every history lands; empty in once mode
    std::string label;        // watch: the prefix of the file names; empty: from the port
    std::string metricsPath;  // watch: the metrics file (Prometheus text); empty: none
    unsigned keepDays = 0;    // watch: histories older than this are removed; 0: kept
    bool utf8 = false;        // also write a UTF-8 copy
    unsigned markerTimeoutMs = 30000;
    unsigned flushIntervalMs = 10000; // watch: how often a history being received is flushed
    std::string mqttUrl;              // watch: the broker every history is delivered to
    std::string mqttCaFile;           // mqtts: the certificate authorities to trust
    std::string mqttPasswordFile;     // the broker's password, on the file's first line

    bool Watching() const { return !watchFolder.empty(); }
};

// What others may hang on an unattended capture.
struct CaptureHooks {
    // Called on the capture's loop once a history's files (NAME.txt, NAME.prn, NAME.json)
    // are all in place in dir, also for an interrupted history recovered at the start.
    std::function<void(const std::string& dir, const std::string& name)> onHistoryWritten;
    // How many histories are not yet delivered elsewhere, for the metrics.
    std::function<std::size_t()> undeliveredHistories = [] { return std::size_t(0); };
};

// Exit statuses.
constexpr int EXIT_RECEIVED = 0;
constexpr int EXIT_PORT_OR_FILE_ERROR = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_TIMED_OUT = 3;
constexpr int EXIT_CONNECTION_LOST = 4;

// Runs the reception(s) the options ask for and returns the exit status.
int RunCapture(const CaptureOptions& options, CaptureHooks hooks = {});
