// klt-capture: the reception of the app without a window, for a small computer cabled to a
// machine: once into a file, or unattended into a folder, one history after the other.
#include "Options.h"
#include "Texts.h"

#include "core/io/CommandLine.h"
#include "core/net/Broker.h"
#include "core/reception/PortTable.h"
#include "core/reception/SystemPorts.h"
#include "core/res/Version.h"
#include "core/text/Cp932Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed to standard output by -h or --help.
constexpr const char* USAGE = R"(Usage: klt-capture [OPTIONS] PORT [OUTPUT]
       klt-capture --watch DIR [OPTIONS] PORT
       klt-capture --list

Receives the machine's operation history from serial port PORT the way KLT's
受信開始 does: opens the port for itself alone, waits up to 30 seconds for the
marker "****", receives until the line has been silent for one second, and writes
the history as KLT saves it (Shift-JIS, CR LF after every line).

  PORT          the port as --list shows it (ttyUSB0, pts/3) or a device path,
                such as /dev/serial/by-id/...
  OUTPUT        the history file, replaced only once it is complete; standard
                output when omitted or "-"
  --watch DIR   keep running: write every history the machine sends to
                DIR/<port>-<YYYYmmdd-HHMMSS>.txt, with the raw bytes read (.prn)
                and a manifest (.json) beside it, and wait for the next, without
                a time limit; when the device goes away, wait for it to return;
                a port held by another program is tried again every second
  --name LABEL  with --watch: start the file names with LABEL instead of the
                port's name
  --metrics FILE  with --watch: keep FILE up to date with the capture's metrics
                (Prometheus text, for the node exporter's textfile collector)
  --keep-days N with --watch: remove this label's histories older than N days
  --mqtt URL    with --watch: deliver every history to an MQTT broker, URL
                being mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX (mqtts:// for
                TLS): DIR's NAME.txt on PREFIX/<port>/history/NAME.txt, its
                NAME.json on PREFIX/<port>/manifest/NAME.json, with QoS 1; a
                broker that is away delays nothing: what it has not taken is
                kept in DIR/.klt-mqtt-spool and delivered once it is back
  --mqtt-ca FILE          mqtts: the certificate authorities to trust
  --mqtt-password-file FILE  the broker's password, on the file's first line
  --utf8        also write a UTF-8 copy beside each file (NAME.utf8.txt); into
                standard output, a device or a FIFO, write UTF-8 instead
  --list        list the serial ports (name and description) and exit
  -h, --help    show this help
  --version     show the version

Progress goes to standard error: one status line on a terminal, one line per
event otherwise (for the journal). SIGTERM, SIGHUP or Ctrl+C writes a history still
being received, as far as it came, before ending. A history that its output cannot
take (a full disk, a folder gone, a closed pipe) is kept in $XDG_STATE_HOME/klt/kept/
(else in the temporary folder) and the message names the file; --watch writes it
into DIR as soon as DIR takes it again.

Exit status: 0 history received (and, with --watch, ended by a signal); 1 port
or file error (also when a history had to be kept aside); 2 wrong usage; 3 no
marker within the time; 4 connection lost (the lines received are written); 128+N
ended by signal N before a history was complete, without --watch.
)";

int Usage(const std::string& problem) {
    // Returns EXIT_USAGE (2), so each check in main can return Usage(...) directly.
    std::fprintf(stderr, "klt-capture: %s\nTry 'klt-capture --help'.\n", problem.c_str());
    return EXIT_USAGE;
}

// The ports the app's port dialog lists, in its order: name, then description.
int ListPorts() {
    std::vector<EnumeratedPort> ports = EnumerateSystemPorts();
    for (EnumeratedPort& port : ports) {
        // The names go to CP932 before FillPortTable, and the descriptions come back as UTF-8 for
        // printing.
        port.friendlyName = cp932::FromUtf8(port.friendlyName);
    }
    std::vector<COMPORT_ENTRY> table(MAX_COM_PORTS);
    // FillPortTable gets the table's size as its limit and returns how many entries it filled; 0
    // means no ports, an error.
    const int count = FillPortTable(ports, table.data(), MAX_COM_PORTS);
    if (count == 0) {
        std::fprintf(stderr, "klt-capture: %s\n", capture_text::NO_PORTS);
        return EXIT_PORT_OR_FILE_ERROR;
    }
    std::size_t width = 0;
    for (int i = 0; i < count; ++i) {
        // The widest name sets the first column's width: "pts/3" and "ttyUSB0" give 7, so the
        // descriptions line up.
        width = std::max(width, std::string(table[i].szPortName).size());
    }
    for (int i = 0; i < count; ++i) {
        const std::string description = cp932::ToUtf8(table[i].szDescription);
        if (description.empty()) {
            // A port without a description prints its name alone, with no padding.
            std::printf("%s\n", table[i].szPortName);
        } else {
            std::printf("%-*s  %s\n", static_cast<int>(width), table[i].szPortName,
                        description.c_str());
        }
    }
    return 0;
}

// Takes a decimal number of seconds, above 0 and up to 4000000, and rounds it to milliseconds:
// "0.25" gives 250. The upper bound keeps the product within unsigned. "0.0001" rounds to 0 and is
// refused by the last check.
bool ParseSeconds(const char* text, unsigned& milliseconds) {
    char* end = nullptr;
    // errno is cleared first, so only an ERANGE from this strtod is seen.
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 4000000) {
        return false;
    }
    milliseconds = static_cast<unsigned>(std::lround(seconds * 1000));
    return milliseconds > 0;
}

bool ParseCount(const char* text, unsigned& count) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // strtoul accepts a minus sign and negates the value, so a leading '-' is refused explicitly.
    // The accepted range is 1 to 100000.
    if (end == text || *end != '\0' || errno != 0 || *text == '-' || value == 0 || value > 100000) {
        return false;
    }
    count = static_cast<unsigned>(value);
    return true;
}

// A label becomes the start of file names in the watch folder.
bool ValidLabel(const std::string& label) {
    // A leading '.' would hide the history like the partial files and the spool. '/' and '\' would
    // leave the folder's level. Names are capped at 100 bytes.
    if (label.empty() || label[0] == '.' || label.size() > 100) {
        return false;
    }
    for (const char c : label) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = kltio::Utf8Arguments(argc, argv);
    CaptureOptions options;
    std::vector<std::string> operands;
    bool list = false;
    bool optionsEnded = false;
    // Options and operands may come in any order; after "--" every argument is an operand.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and advances i past it; false when the
        // option is the last argument.
        auto value = [&](const char** out) {
            if (i + 1 >= args.size()) {
                return false;
            }
            *out = args[++i].c_str();
            return true;
        };
        const char* text = nullptr;
        // A lone "-" and an empty argument are operands; "-" as OUTPUT means standard output.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("klt-capture %s\n", KLT_VERSION);
            return 0;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--watch") {
            if (!value(&text) || *text == '\0') {
                return Usage("--watch needs a folder");
            }
            options.watchFolder = text;
        } else if (arg == "--name") {
            if (!value(&text) || !ValidLabel(text)) {
                return Usage("--name needs a name without '/', '\\' or control characters, "
                             "not starting with '.'");
            }
            options.label = text;
        } else if (arg == "--metrics") {
            if (!value(&text) || *text == '\0') {
                return Usage("--metrics needs a file");
            }
            options.metricsPath = text;
        } else if (arg == "--keep-days") {
            if (!value(&text) || !ParseCount(text, options.keepDays)) {
                return Usage("--keep-days needs a number of days, 1 or more");
            }
        } else if (arg == "--flush-interval") {
            // Not in the help: lets the tests see a flush without waiting 10 s.
            if (!value(&text) || !ParseSeconds(text, options.flushIntervalMs)) {
                return Usage("--flush-interval needs a number of seconds");
            }
        } else if (arg == "--mqtt" || arg == "--mqtt-ca" || arg == "--mqtt-password-file") {
            if (!value(&text) || *text == '\0') {
                return Usage(arg + " needs a value");
            }
            (arg == "--mqtt"      ? options.mqttUrl
             : arg == "--mqtt-ca" ? options.mqttCaFile
                                  : options.mqttPasswordFile) = text;
        } else if (arg == "--marker-timeout") {
            // Not in the help: lets the tests see a time-out without waiting 30 s.
            if (!value(&text) || !ParseSeconds(text, options.markerTimeoutMs)) {
                return Usage("--marker-timeout needs a number of seconds");
            }
        } else {
            return Usage("unknown option '" + arg + "'");
        }
    }
    // --list refuses a port and --watch; other options given with it are ignored.
    if (list) {
        if (!operands.empty() || options.Watching()) {
            return Usage("--list takes no port");
        }
        return ListPorts();
    }
    if (operands.empty()) {
        return Usage("no port given");
    }
    // In once mode these options have no folder to apply to.
    if (!options.Watching() &&
        (!options.label.empty() || !options.metricsPath.empty() || options.keepDays != 0)) {
        return Usage("--name, --metrics and --keep-days go with --watch");
    }
    // --watch takes PORT alone; once mode takes PORT and an optional OUTPUT.
    if (operands.size() > (options.Watching() ? 1u : 2u)) {
        return Usage(options.Watching() ? "--watch writes into its folder; no OUTPUT"
                                        : "too many arguments");
    }
    // Any one of the three MQTT options brings on these checks. A build without KLT_WITH_MQTT
    // refuses each of them.
    if (!options.mqttUrl.empty() || !options.mqttCaFile.empty() ||
        !options.mqttPasswordFile.empty()) {
#ifdef KLT_WITH_MQTT
        std::string problem;
        // The URL is parsed first, but an empty URL or a missing --watch is reported before the
        // parse's own problem.
        const std::optional<kltnet::BrokerUrl> url =
            kltnet::ParseBrokerUrl(options.mqttUrl, problem);
        if (options.mqttUrl.empty() || !options.Watching()) {
            return Usage("--mqtt and its options go with --watch and a broker's URL");
        }
        if (!url) {
            return Usage("--mqtt: " + problem);
        }
        // --mqtt-ca is accepted only when the parsed URL asks for TLS.
        if (!options.mqttCaFile.empty() && !url->tls) {
            return Usage("--mqtt-ca goes with an mqtts:// URL");
        }
#else
        return Usage("this klt-capture was built without MQTT");
#endif
    }
    // The parsed URL only validates; RunCapture receives the URL as text in options.
    options.port = operands[0];
    if (operands.size() == 2) {
        options.output = operands[1];
    }
    // Runs with the default hooks.
    return RunCapture(options);
}
