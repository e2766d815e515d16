#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

// What an unattended capture tells about itself: the metrics file (Prometheus text, as the
// node exporter's textfile collector reads it) and the service manager's notifications.
struct CaptureMetrics {
    std::uint64_t histories = 0;   // written into the folder since the start
    std::uint64_t rawBytes = 0;    // read from the port since the start
    std::uint64_t noiseBytes = 0;  // dropped as line noise
    std::uint64_t writeErrors = 0; // files that could not be written
    bool devicePresent = false;
    std::time_t lastHistory = 0; // 0: none since the start
    std::uint64_t undelivered = 0;
};

// The metrics as Prometheus text, each with the label port="<label>".
std::string MetricsText(const CaptureMetrics& metrics, const std::string& label);

// Replaces the file at path with the metrics, whole.
bool WriteMetrics(const std::string& path, const CaptureMetrics& metrics, const std::string& label,
                  std::error_code& error);

// The service manager's view: READY=1 once, STATUS= when the line changes, WATCHDOG=1,
// STOPPING=1. Without a manager nothing is sent.
class CServiceStatus {
public:
    void Ready();
    void Status(const std::string& line);
    void Watchdog();
    void Stopping();

private:
    bool m_ready = false;
    std::string m_status;
};
