// What may be published and filed through a broker: the broker's URL, topics and names, the
// manifest's digest, and SHA-256 itself.
#include "core/net/Broker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kltnet::BrokerUrl;
using kltnet::TopicKind;

TEST(BrokerUrl, AcceptedUrlsAndTheirParts) {
    struct Case {
        const char* text;
        bool tls;
        const char* user;
        const char* password;
        bool hasPassword;
        const char* host;
        unsigned port;
        const char* prefix;
    };
    const Case cases[] = {
        {"mqtt://broker/klt", false, "", "", false, "broker", 1883, "klt"},
        {"mqtts://broker/klt", true, "", "", false, "broker", 8883, "klt"},
        {"mqtt://10.0.0.5:1884/plant/line-1", false, "", "", false, "10.0.0.5", 1884,
         "plant/line-1"},
        {"mqtt://board@broker/klt", false, "board", "", false, "broker", 1883, "klt"},
        {"mqtt://board:@broker/klt", false, "board", "", true, "broker", 1883, "klt"},
        {"mqtts://board:s3cret@broker:9000/klt", true, "board", "s3cret", true, "broker", 9000,
         "klt"},
        // Escapes let a password hold '@', ':' and '/'; the last '@' ends the user part.
        {"mqtt://a%40b:p%3Aw%2Fd@broker/klt", false, "a@b", "p:w/d", true, "broker", 1883, "klt"},
        {"mqtt://u:p@ss@broker/klt", false, "u", "p@ss", true, "broker", 1883, "klt"},
        {"mqtt://[::1]:1999/klt", false, "", "", false, "::1", 1999, "klt"},
        {"mqtt://[fe80::1]/klt", false, "", "", false, "fe80::1", 1883, "klt"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const std::optional<BrokerUrl> url = kltnet::ParseBrokerUrl(c.text, problem);
        ASSERT_TRUE(url) << c.text << ": " << problem;
        EXPECT_EQ(url->tls, c.tls) << c.text;
        EXPECT_EQ(url->user, c.user) << c.text;
        EXPECT_EQ(url->password, c.password) << c.text;
        EXPECT_EQ(url->hasPassword, c.hasPassword) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->prefix, c.prefix) << c.text;
    }
}

TEST(BrokerUrl, RefusedUrlsSayWhy) {
    const char* const refused[] = {
        "",
        "broker/klt",                 // no scheme
        "http://broker/klt",          // another scheme
        "MQTT://broker/klt",          // schemes are lowercase
        "mqtt://broker",              // no prefix
        "mqtt://broker/",             // empty prefix
        "mqtt:///klt",                // no host
        "mqtt://user@/klt",           // no host after the user
        "mqtt://@broker/klt",         // empty user
        "mqtt://:pw@broker/klt",      // empty user with a password
        "mqtt://broker:/klt",         // empty port
        "mqtt://broker:0/klt",        // port out of range
        "mqtt://broker:65536/klt",    //
        "mqtt://broker:123456/klt",   //
        "mqtt://broker:12a/klt",      // not a number
        "mqtt://broker:-1/klt",       //
        "mqtt://[::1/klt",            // unclosed IPv6
        "mqtt://[::1]x/klt",          // text after it
        "mqtt://br oker/klt",         // a space in the host
        "mqtt://u:%4@broker/klt",     // broken escape
        "mqtt://u:%zz@broker/klt",    //
        "mqtt://broker/klt/+",        // wildcards in the prefix
        "mqtt://broker/#",            //
        "mqtt://broker/plant//klt",   // empty level
        "mqtt://broker/klt/",         // trailing empty level
        "mqtt://broker/../klt",       // a level the collector could not use
        "mqtt://broker/klt?retain=1", // no query part
    };
    for (const char* text : refused) {
        std::string problem;
        EXPECT_FALSE(kltnet::ParseBrokerUrl(text, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

TEST(BrokerTopics, BuiltAndTakenApart) {
    EXPECT_EQ(kltnet::TopicOf("plant/a", "ttyUSB0", TopicKind::History, "ttyUSB0-1.txt"),
              "plant/a/ttyUSB0/history/ttyUSB0-1.txt");
    EXPECT_EQ(kltnet::TopicOf("klt", "m1", TopicKind::Manifest, "m1-1.json"),
              "klt/m1/manifest/m1-1.json");
    EXPECT_EQ(kltnet::TopicOf("klt", "m1", TopicKind::Status), "klt/m1/status");

    const auto history = kltnet::ParseDeliveredTopic("plant/a", "plant/a/m1/history/m1-2.txt");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->label, "m1");
    EXPECT_EQ(history->kind, TopicKind::History);
    EXPECT_EQ(history->file, "m1-2.txt");
    const auto manifest = kltnet::ParseDeliveredTopic("klt", "klt/m1/manifest/m1-2.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->kind, TopicKind::Manifest);

    // Names that would leave the collector's folder, hide a file, or are not ours.
    const char* const ignored[] = {
        "klt/m1/status",           "klt/m1/history/",    "klt/../history/x.txt",
        "klt/m1/history/..",       "klt/m1/history/.x",  "klt/m1/history/a/b.txt",
        "klt/m1/other/x.txt",      "kltx/m1/history/x",  "other/m1/history/x.txt",
        "klt/m1/history/a\\b.txt", "klt//history/x.txt", "klt/m1/history/a\nb",
    };
    for (const char* topic : ignored) {
        EXPECT_FALSE(kltnet::ParseDeliveredTopic("klt", topic)) << topic;
    }
}

TEST(BrokerManifest, TheDigestIsReadOnlyWhenWellFormed) {
    const std::string digest(64, 'a');
    EXPECT_EQ(kltnet::ManifestSha256("{\"bytes\": 3, \"sha256\": \"" + digest + "\"}"), digest);
    // Uppercase hex is the same digest.
    EXPECT_EQ(kltnet::ManifestSha256("{\"sha256\":\"" + std::string(64, 'F') + "\"}"),
              std::string(64, 'f'));
    const std::string bad[] = {
        "{}",
        "{\"sha256\": \"" + std::string(63, 'a') + "\"}",
        "{\"sha256\": \"" + std::string(65, 'a') + "\"}",
        "{\"sha256\": \"" + std::string(63, 'a') + "g\"}",
        "{\"sha256\": 5}",
        "{\"sha256\": \"" + digest + "\", \"sha256\": \"" + digest + "\"}",
    };
    for (const std::string& manifest : bad) {
        EXPECT_FALSE(kltnet::ManifestSha256(manifest)) << manifest;
    }
}

} // namespace
