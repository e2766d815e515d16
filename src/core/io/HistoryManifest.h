#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// What is written beside every history an unattended capture receives: its manifest (a small
// JSON object a collector reads), the times in it, and the names of the history's files.
namespace manifest {

// text as a JSON string, quotes included. Control characters and the quote and backslash are
// escaped; other bytes pass as they are (the text is UTF-8).
std::string JsonString(std::string_view text);

// The local time's offset from UTC at when, in seconds (east positive).
long LocalUtcOffset(std::time_t when);

// when as ISO 8601 in the time zone offsetSeconds east of UTC, e.g. 2026-12-13T13:28:05+09:00
// (Z is not used: the offset is always written).
std::string IsoTime(std::time_t when, long offsetSeconds);

// How a history ended.
enum class Status {
    Complete,    // a second of silence after it
    LineLost,    // the line went away during it
    Interrupted, // the capture ended without a word (power loss, killed): what was flushed
    Stopped,     // the capture was asked to end during it
};
const char* StatusName(Status status);

struct HistoryManifest {
    std::string port;   // as given on the command line
    std::string device; // the stable path of the device (/dev/serial/by-id/...) where known
    std::string label;  // the prefix of the file names
    std::time_t started = 0;
    std::time_t ended = 0;
    std::uint64_t bytesRaw = 0; // the .prn file's size: every byte read from the port
    std::uint64_t bytes = 0;    // the .txt file's size
    std::uint64_t lines = 0;
    std::string sha256; // of the .txt file
    Status status = Status::Complete;
    std::string version;
};

// The manifest as one JSON object, with a line end; the times in the local time zone.
std::string ToJson(const HistoryManifest& manifest);

// Whether fileName is one of the files of a history of label: LABEL-YYYYmmdd-HHMMSS, an
// optional -N, then .txt, .utf8.txt, .prn or .json. when receives the time in the name
// (local time, as the name was made).
bool ParseHistoryName(std::string_view fileName, std::string_view label, std::tm& when);

} // namespace manifest
