/*
 * Builds the JSON manifest written beside each history and reads the names of a history's files
 * back. ToJson writes each field through JsonString and turns both times into ISO 8601 text with
 * IsoTime, each with the offset LocalUtcOffset finds at that instant. The date arithmetic in the
 * anonymous namespace converts between days since 1970-01-01 and Gregorian year, month and day
 * without the C library, so times before 1970 and any offset are handled the same way.
 */
#include "core/io/HistoryManifest.h"

#include <cstdio>

namespace manifest {
namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before: 2024-02-29 becomes day 365 of the March-based year 2023.
    y -= m <= 2;
    // Years are split into 400-year eras of 146097 days; subtracting 399 makes the division round
    // down for years before year 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Reverses DaysFromCivil: it shifts to the March-based count, then finds the era, the year of
    // the era, the day of the year and the month in turn; z = 0 gives 1970-01-01.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Reads count decimal digits from position at into value; false when the text is too short or any
// of them is not 0-9, and value may then hold a partial number.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    return out + "\"";
}

long LocalUtcOffset(std::time_t when) {
    // Only the capture's loop thread reads calendar time, so localtime's shared result is safe.
    const std::tm* local = std::localtime(&when);
    // If the conversion fails the offset is 0, so the time is written as UTC with +00:00.
    if (local == nullptr) {
        return 0;
    }
    // Reads the local calendar fields as if they were UTC and subtracts the real instant: local
    // 09:00 at 00:00 UTC on the same day gives 32400, written +09:00.
    const long long localSeconds =
        DaysFromCivil(local->tm_year + 1900LL, static_cast<unsigned>(local->tm_mon + 1),
                      static_cast<unsigned>(local->tm_mday)) *
            86400 +
        local->tm_hour * 3600LL + local->tm_min * 60LL + local->tm_sec;
    return static_cast<long>(localSeconds - static_cast<long long>(when));
}

std::string IsoTime(std::time_t when, long offsetSeconds) {
    const long long seconds = static_cast<long long>(when) + offsetSeconds;
    long long days = seconds / 86400;
    // % truncates toward zero, so a time before 1970 leaves a negative remainder: seconds -1
    // becomes day -1 with 86399, written 1969-12-31T23:59:59.
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // The sign is its own character and hours and minutes come from the magnitude, so -5400 is
    // written -01:30.
    const long offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%c%02ld:%02ld", year,
                  month, day, rest / 3600, rest / 60 % 60, rest % 60, offsetSeconds < 0 ? '-' : '+',
                  offset / 3600, offset / 60 % 60);
    return text;
}

const char* StatusName(Status status) {
    switch (status) {
    case Status::LineLost:
        return "line-lost";
    case Status::Interrupted:
        return "interrupted";
    case Status::Stopped:
        return "stopped";
    // Complete and any other value are written as complete.
    default:
        return "complete";
    }
}

std::string ToJson(const HistoryManifest& m) {
    std::string out = "{\n";
    auto field = [&out](const char* name, const std::string& value, bool last = false) {
        out += "  " + JsonString(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("port", JsonString(m.port));
    field("device", JsonString(m.device));
    field("label", JsonString(m.label));
    // Each time takes the offset in force at its own instant, so a history spanning a
    // daylight-saving change shows different offsets for started and ended.
    field("started", JsonString(IsoTime(m.started, LocalUtcOffset(m.started))));
    field("ended", JsonString(IsoTime(m.ended, LocalUtcOffset(m.ended))));
    field("bytes_raw", std::to_string(m.bytesRaw));
    field("bytes", std::to_string(m.bytes));
    field("lines", std::to_string(m.lines));
    field("sha256", JsonString(m.sha256));
    field("status", JsonString(StatusName(m.status)));
    // Only the last field omits the trailing comma, which keeps the object well-formed JSON.
    field("version", JsonString(m.version), true);
    return out + "}\n";
}

bool ParseHistoryName(std::string_view name, std::string_view label, std::tm& when) {
    // The name must start with the non-empty label and a '-', with at least one character after
    // them.
    if (label.empty() || name.size() <= label.size() + 1 || name.substr(0, label.size()) != label ||
        name[label.size()] != '-') {
        return false;
    }
    std::string_view rest = name.substr(label.size() + 1);
    int year, month, day, hour, minute, second;
    // Checks the fixed YYYYmmdd-HHMMSS block; Digits checks its own bounds, and the size check
    // comes before rest[8] is read. A second of 60 is accepted.
    if (!Digits(rest, 0, 4, year) || !Digits(rest, 4, 2, month) || !Digits(rest, 6, 2, day) ||
        rest.size() < 15 || rest[8] != '-' || !Digits(rest, 9, 2, hour) ||
        !Digits(rest, 11, 2, minute) || !Digits(rest, 13, 2, second) || month < 1 || month > 12 ||
        day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    rest.remove_prefix(15);
    // The -2, -3 ... of a second history within the same second.
    if (!rest.empty() && rest[0] == '-') {
        // The count starts past the '-'; a '-' with no digit after it rejects the name. For
        // cap-20261213-132805-2.utf8.txt with label cap, .utf8.txt is left.
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            ++digits;
        }
        if (digits == 1) {
            return false;
        }
        rest.remove_prefix(digits);
    }
    if (rest != ".txt" && rest != ".utf8.txt" && rest != ".prn" && rest != ".json") {
        return false;
    }
    when = std::tm{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // -1 leaves whether daylight saving applies to whoever normalizes the fields, such as mktime.
    when.tm_isdst = -1;
    return true;
}

} // namespace manifest
