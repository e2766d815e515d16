/*
 * Turns a hand-over request to the running copy into one text line and back. EncodeHandOver writes
 * either the come-forward line or "open " followed by the file name's bytes in base64.
 * DecodeHandOver accepts only those exact forms and refuses anything else. FileFromArguments picks
 * the file a later start passes on and makes it absolute through FullPath.
 */
#include "core/app/HandOver.h"

#include "core/app/DocumentFlows.h"

#include <algorithm>

namespace kltapp {
namespace {

constexpr std::string_view COME_FORWARD = "come-forward\n";
constexpr std::string_view OPEN = "open ";
constexpr std::string_view BASE64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of up to three bytes is packed into 24 bits, zero-filled, and cut into four 6-bit
// indexes; only count+1 of them are real, the rest become '='. Example: the single byte 'A' (0x41)
// gives group 0x410000, indexes 16 and 16, so "QQ==".
std::string ToBase64(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        unsigned group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            out += i <= count ? BASE64[(group >> (18 - 6 * i)) & 0x3F] : '=';
        }
    }
    return out;
}

// Strict: whole groups of four, padding only at the end; nothing on any other character.
std::optional<std::string> FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        unsigned group = 0;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            unsigned value = 0;
            // '=' counts only in the third or fourth place of the last group, and any letter after
            // a '=' fails the padding check, so "QQ=A" and "Q===" are both refused.
            if (c == '=' && at + 4 == text.size() && i >= 2) {
                ++padding;
            } else if (const std::size_t found = BASE64.find(c);
                       found != std::string_view::npos && padding == 0) {
                value = static_cast<unsigned>(found);
            } else {
                return std::nullopt;
            }
            group = (group << 6) | value;
        }
        // Each padding character drops one of the three bytes; padded places added zero bits, so
        // the shifts stay those of a full group.
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            out += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
        }
    }
    return out;
}

} // namespace

std::string EncodeHandOver(const std::string& file) {
    if (file.empty()) {
        return std::string(COME_FORWARD);
    }
    return std::string(OPEN) + ToBase64(file) + "\n";
}

std::optional<std::string> DecodeHandOver(std::string_view line) {
    if (line == COME_FORWARD) {
        return std::string();
    }
    // Any other line must start with "open " and end with its line end; the base64 lies between
    // the two.
    if (!line.starts_with(OPEN) || !line.ends_with('\n')) {
        return std::nullopt;
    }
    std::optional<std::string> name =
        FromBase64(line.substr(OPEN.size(), line.size() - OPEN.size() - 1));
    // An open request with no name would read as come-forward alone, so it is refused instead.
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return name;
}

std::string FileFromArguments(const std::vector<std::string>& arguments) {
    bool optionsEnded = false;
    // Index 0 is the program. Before "--" an argument starting with '-' is an option; empty
    // arguments are always passed over. Example: {"klt", "-x", "--", "-log"} yields the full path
    // of "-log".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!argument.empty() && (optionsEnded || argument[0] != '-')) {
            return FullPath(argument);
        }
    }
    return std::string();
}

} // namespace kltapp
