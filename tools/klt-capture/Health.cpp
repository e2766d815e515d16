/*
 * Turns the capture's counters into Prometheus text and writes it to the metrics file in one
 * replacement, and passes state changes on to the service manager. MetricsText builds the text,
 * and WriteMetrics only commits it. CServiceStatus remembers whether READY was sent and the last
 * STATUS line, so repeated calls send nothing new.
 */
#include "Health.h"

#include "core/app/ServiceNotify.h"
#include "core/io/FileIO.h"

namespace {

// Escapes the label for a Prometheus label value: a backslash or double quote gets a backslash
// before it, and a newline becomes the two characters \n. For example, a"b becomes a\"b.
std::string LabelValue(const std::string& label) {
    std::string out;
    for (const char c : label) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string MetricsText(const CaptureMetrics& m, const std::string& label) {
    // The label block ends with a space, so each sample line reads name{port="..."} value.
    const std::string port = "{port=\"" + LabelValue(label) + "\"} ";
    std::string text;
    // Each metric adds three lines (HELP, TYPE, then the sample), and they are appended in call
    // order.
    auto metric = [&](const char* name, const char* type, const char* help, std::uint64_t value) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type +
                "\n" + name + port + std::to_string(value) + "\n";
    };
    metric("klt_capture_histories_total", "counter",
           "Histories written into the folder since the capture started.", m.histories);
    metric("klt_capture_raw_bytes_total", "counter", "Bytes read from the serial port.",
           m.rawBytes);
    metric("klt_capture_noise_bytes_dropped_total", "counter",
           "Bytes of text without a marker dropped as line noise.", m.noiseBytes);
    metric("klt_capture_write_errors_total", "counter", "Files that could not be written.",
           m.writeErrors);
    metric("klt_capture_device_present", "gauge", "1 while the serial device is there.",
           m.devicePresent ? 1 : 0);
    // A time_t before the epoch would wrap when cast to uint64_t. The zero case stays 0.
    metric("klt_capture_last_history_timestamp_seconds", "gauge",
           "Unix time of the last history written; 0 for none since the start.",
           static_cast<std::uint64_t>(m.lastHistory));
    metric("klt_capture_histories_undelivered", "gauge",
           "Histories not yet delivered to the broker.", m.undelivered);
    return text;
}

bool WriteMetrics(const std::string& path, const CaptureMetrics& metrics, const std::string& label,
                  std::error_code& error) {
    const std::string text = MetricsText(metrics, label);
    const std::unique_ptr<kltio::CAtomicFile> file = kltio::CAtomicFile::Create(path, error);
    // Stops at the first step that fails, leaving error set by that step. The file at path is
    // replaced only when Commit succeeds.
    return file && file->Write(text.data(), text.size(), error) && file->Commit(error);
}

void CServiceStatus::Ready() {
    // READY=1 goes out only on the first call.
    if (!m_ready) {
        m_ready = true;
        NotifyServiceManager("READY=1");
    }
}

void CServiceStatus::Status(const std::string& line) {
    // Sends only when the line differs from the last one sent. The first call sends unless the
    // line is empty, because m_status starts empty.
    if (line != m_status) {
        m_status = line;
        NotifyServiceManager("STATUS=" + line);
    }
}

void CServiceStatus::Watchdog() {
    NotifyServiceManager("WATCHDOG=1");
}

void CServiceStatus::Stopping() {
    NotifyServiceManager("STOPPING=1");
}
