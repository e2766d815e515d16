#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rules of delivering histories through an MQTT broker, shared by the capture that
// publishes them and the collector that files them: the broker's address, the topics and the
// names that may become files.
namespace kltnet {

// mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX, or mqtts:// for TLS. USER and PASSWORD may
// carry %XX escapes (for '@', ':' or '/'); HOST may be an IPv6 address in brackets.
struct BrokerUrl {
    bool tls = false;
    std::string user;     // empty: no user name
    std::string password; // only with a user
    bool hasPassword = false;
    std::string host;     // without brackets
    unsigned port = 1883; // 8883 for mqtts when none is given
    std::string prefix;   // topic levels, without a leading or trailing '/'
};

// The URL, or nothing with problem saying what is wrong with it.
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& problem);

// Whether name may stand as one topic level and, on the collector's side, as a file or
// folder name: not empty, no '/', '+', '#', '\\' or control byte, not starting with '.'
// (no "..", no hidden file), at most 200 bytes.
bool IsSafeName(std::string_view name);

enum class TopicKind { History, Manifest, Status };

// PREFIX/LABEL/history/FILE, PREFIX/LABEL/manifest/FILE, PREFIX/LABEL/status.
std::string TopicOf(const std::string& prefix, const std::string& label, TopicKind kind,
                    const std::string& file = {});

// A topic the collector received, taken apart; nothing when it is not one of
// PREFIX/LABEL/history/FILE or PREFIX/LABEL/manifest/FILE with safe names.
struct DeliveredTopic {
    std::string label;
    TopicKind kind;
    std::string file;
};
std::optional<DeliveredTopic> ParseDeliveredTopic(std::string_view prefix, std::string_view topic);

// The "sha256" of a manifest (a JSON object) as 64 lowercase hex digits; nothing when the
// manifest has none that is well formed.
std::optional<std::string> ManifestSha256(std::string_view manifest);

} // namespace kltnet
