/*
 * Parses and checks the broker address, builds and takes apart delivery topics, and pulls a digest
 * out of a manifest, all by hand on string_views. ParseBrokerUrl strips the scheme and splits the
 * authority from the topic prefix at the first '/'. It then takes user info, host and port from
 * the authority and reports the first fault it meets through problem, via Fail. IsSafeName is the
 * one rule for names: every prefix level, and the label and file of a delivered topic, pass
 * through it. HexValue serves both %XX unescaping and the digest check.
 */
#include "core/net/Broker.h"

#include <cctype>
#include <cstdlib>

namespace kltnet {
namespace {

// Value of one hex digit in either case, or -1 for any other char; callers test for < 0 before
// using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Turns each %XX into one byte, so "a%40b" gives "a@b". A '%' needs two chars after it: in "ab%4",
// i + 2 is 4, not below the size of 4, so the text is refused. On failure out keeps what was
// decoded up to that point.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
            return false;
        }
        out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
        i += 2;
    }
    return true;
}

// At most five digits, so value cannot overflow before the range check. "00080" is taken as 80,
// while "0" and "65536" are refused. port is left untouched on failure.
bool ParsePort(std::string_view text, unsigned& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// Lets each check set the message and return nothing in one statement.
std::optional<BrokerUrl> Fail(std::string& problem, const char* why) {
    problem = why;
    return std::nullopt;
}

} // namespace

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& problem) {
    BrokerUrl url;
    // substr on text shorter than the scheme returns what there is, which then simply compares
    // unequal.
    if (text.substr(0, 7) == "mqtt://") {
        text.remove_prefix(7);
    } else if (text.substr(0, 8) == "mqtts://") {
        text.remove_prefix(8);
        url.tls = true;
        // Only a default for mqtts; a port given later overrides it.
        url.port = 8883;
    } else {
        return Fail(problem, "the broker's URL must begin with mqtt:// or mqtts://");
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return Fail(problem, "the broker's URL needs a topic prefix: mqtt://HOST/PREFIX");
    }
    std::string_view authority = text.substr(0, slash);
    std::string_view path = text.substr(slash + 1);

    // The last '@' ends the user info and the first ':' within it ends the user name, so a
    // password may hold ':' unescaped.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const std::size_t colon = userInfo.find(':');
        // With no ':', colon is npos and substr takes all of userInfo as the user. An empty user,
        // as in ":pw@host", is refused.
        if (!Unescape(userInfo.substr(0, colon), url.user) || url.user.empty()) {
            return Fail(problem, "the user name in the broker's URL is empty or badly escaped");
        }
        if (colon != std::string_view::npos) {
            url.hasPassword = true;
            if (!Unescape(userInfo.substr(colon + 1), url.password)) {
                return Fail(problem, "the password in the broker's URL is badly escaped");
            }
        }
    }
    std::string_view portText;
    bool hasPort = false;
    // A bracketed host such as "[::1]:1884" gives host "::1" and port text "1884". The colon
    // search is skipped here because the address itself holds colons.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return Fail(problem, "an IPv6 address in the broker's URL lacks its ']'");
        }
        url.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return Fail(problem, "unexpected text after the broker's IPv6 address");
            }
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        // Without brackets the first ':' ends the host, so "host:1884:9" gives the port text
        // "1884:9", which ParsePort refuses.
        const std::size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    if (url.host.empty()) {
        return Fail(problem, "the broker's URL names no host");
    }
    for (const char c : url.host) {
        if (std::iscntrl(static_cast<unsigned char>(c)) || c == ' ' || c == '%') {
            return Fail(problem, "the broker's host name holds a character a host has not");
        }
    }
    // "host:" gives an empty port text, which is refused rather than read as the default.
    if (hasPort && !ParsePort(portText, url.port)) {
        return Fail(problem, "the broker's port must be a number from 1 to 65535");
    }
    // Topic levels of the prefix: each a safe name, so no wildcard and no empty level.
    if (path.empty()) {
        return Fail(problem, "the broker's URL needs a topic prefix: mqtt://HOST/PREFIX");
    }
    // Walks the levels between each pair of '/'. For the last level end is npos, so end - begin
    // wraps around and substr takes the rest of the path. "a//b" and "a/b/" both yield an empty
    // level, and IsSafeName refuses it.
    for (std::size_t begin = 0;;) {
        const std::size_t end = path.find('/', begin);
        if (!IsSafeName(path.substr(begin, end - begin))) {
            return Fail(problem, "the topic prefix must be levels without wildcards ('+', '#'), "
                                 "empty levels or a leading '.'");
        }
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
    url.prefix = std::string(path);
    return url;
}

// Bytes of 0x80 and above pass, so multibyte names are allowed. '?' is refused as well.
bool IsSafeName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '+' || c == '#' ||
            c == '?') {
            return false;
        }
    }
    return true;
}

// file is ignored for Status. The Status case leaves the switch and reaches the last return, which
// also covers any other value.
std::string TopicOf(const std::string& prefix, const std::string& label, TopicKind kind,
                    const std::string& file) {
    switch (kind) {
    case TopicKind::History:
        return prefix + "/" + label + "/history/" + file;
    case TopicKind::Manifest:
        return prefix + "/" + label + "/manifest/" + file;
    case TopicKind::Status:
        break;
    }
    return prefix + "/" + label + "/status";
}

// The topic must start with the prefix and a '/' and have more after it. The label runs up to the
// next '/', the kind up to the one after that, and the file is all the rest. So
// "P/lab/history/x/y" gives the file "x/y", which IsSafeName refuses. Status topics and unknown
// kinds give nothing.
std::optional<DeliveredTopic> ParseDeliveredTopic(std::string_view prefix, std::string_view topic) {
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/') {
        return std::nullopt;
    }
    topic.remove_prefix(prefix.size() + 1);
    const std::size_t first = topic.find('/');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = topic.find('/', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    DeliveredTopic delivered;
    delivered.label = std::string(topic.substr(0, first));
    const std::string_view kind = topic.substr(first + 1, second - first - 1);
    delivered.file = std::string(topic.substr(second + 1));
    if (kind == "history") {
        delivered.kind = TopicKind::History;
    } else if (kind == "manifest") {
        delivered.kind = TopicKind::Manifest;
    } else {
        return std::nullopt;
    }
    if (!IsSafeName(delivered.label) || !IsSafeName(delivered.file)) {
        return std::nullopt;
    }
    return delivered;
}

std::optional<std::string> ManifestSha256(std::string_view manifest) {
    // The key as a JSON string, then ':' and a string of 64 hex digits. Manifests are flat
    // objects written by klt-capture, so the key cannot sit inside another value's string
    // unescaped: a '"' in a value is escaped and never precedes "sha256" directly.
    const std::string_view key = "\"sha256\"";
    std::size_t at = manifest.find(key);
    // Searching again from at + 1 finds any further occurrence of the key.
    if (at == std::string_view::npos || manifest.find(key, at + 1) != std::string_view::npos) {
        return std::nullopt; // none, or more than one: which would be meant is unclear
    }
    at += key.size();
    auto skipSpace = [&] {
        while (at < manifest.size() && std::isspace(static_cast<unsigned char>(manifest[at]))) {
            ++at;
        }
    };
    skipSpace();
    if (at >= manifest.size() || manifest[at] != ':') {
        return std::nullopt;
    }
    ++at;
    skipSpace();
    // Needs 66 chars: the opening quote at at, 64 digits, and the closing quote at at + 65. The
    // bounds are checked before either index is read.
    if (at + 66 > manifest.size() || manifest[at] != '"' || manifest[at + 65] != '"') {
        return std::nullopt;
    }
    std::string digest;
    for (std::size_t i = at + 1; i < at + 65; ++i) {
        const int value = HexValue(manifest[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // The table maps each digit to lowercase, so "AB" and "ab" yield the same digest.
        digest.push_back("0123456789abcdef"[value]);
    }
    return digest;
}

} // namespace kltnet
