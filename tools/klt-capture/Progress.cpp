/*
 * Writes klt-capture's messages to standard error and, on a terminal, keeps one status line at the
 * bottom. Event erases that line with a carriage return and the erase-to-end-of-line sequence,
 * prints the event as a line of its own, then redraws the status below it. SetState and Update
 * change the figures and redraw only on a terminal. DrawStatus remembers the text it last drew and
 * skips an identical redraw. QuotedName keeps a port's name on one line.
 */
#include "Progress.h"

std::string QuotedName(const std::string& name) {
    bool plain = true;
    for (const char c : name) {
        // Any byte below 0x20, or DEL, makes the name need quotes; bytes from 0x80 up, as in
        // UTF-8, leave it plain.
        plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    }
    if (plain) {
        return name;
    }
    // Once quoting is needed, double quotes and backslashes are escaped too, so the quoted form
    // stays unambiguous.
    std::string quoted = "\"";
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            // Other control bytes become \x and two lowercase hex digits: byte 0x1b gives "\x1b".
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void CProgress::Event(const std::string& text) {
    ClearStatus();
    std::fprintf(stderr, "klt-capture: %s: %s\n", m_port.c_str(), text.c_str());
    if (m_terminal) {
        DrawStatus();
    }
    std::fflush(stderr);
}

void CProgress::SetState(const std::string& state) {
    m_state = state;
    m_since = Clock::now();
    // The figures reset along with the clock, so a new state counts from zero.
    m_bytes = 0;
    m_lines = 0;
    if (m_terminal) {
        DrawStatus();
    }
}

void CProgress::Update(std::size_t bytes, std::size_t lines) {
    m_bytes = bytes;
    m_lines = lines;
    if (m_terminal) {
        DrawStatus();
    }
}

void CProgress::ClearStatus() {
    if (m_statusShown) {
        std::fputs("\r\033[K", stderr);
        m_statusShown = false;
    }
}

void CProgress::DrawStatus() {
    // Nothing is drawn until the first SetState.
    if (m_state.empty()) {
        return;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_since).count();
    char status[512];
    std::snprintf(status, sizeof status, "%s: %s  %zu bytes  %zu lines  %lld:%02lld",
                  m_port.c_str(), m_state.c_str(), m_bytes, m_lines,
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    // The time is minutes and seconds: 125 seconds shows "2:05". An unchanged text is not written
    // again.
    if (m_statusShown && m_lastStatus == status) {
        return;
    }
    std::fprintf(stderr, "\r\033[K%s", status);
    std::fflush(stderr);
    m_lastStatus = status;
    m_statusShown = true;
}
