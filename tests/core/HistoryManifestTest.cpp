// What an unattended capture writes beside each history: SHA-256, JSON strings, ISO 8601
// times with their offset, and which file names are a label's histories.
#include "core/io/HistoryManifest.h"
#include "core/io/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 64 bytes: the length block follows a whole block of input.
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        // 55 and 56 bytes: the padding just fits, and just does not.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSha256::Hex(c.input), c.digest) << c.input.size() << " bytes";
    }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
        CSha256 sha;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            sha.Update(std::string_view(text).substr(at, piece));
        }
        EXPECT_EQ(sha.FinishHex(), CSha256::Hex(text)) << piece;
    }
}

TEST(HistoryManifest, JsonStringsEscapeWhatJsonRequires) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"ttyUSB0", "\"ttyUSB0\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\r\t", "\"line\\nnext\\r\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"\xe6\xa9\x9f\xe6\xa2\xb0", "\"\xe6\xa9\x9f\xe6\xa2\xb0\""}, // UTF-8 as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest::JsonString(c.text), c.json);
    }
}

TEST(HistoryManifest, IsoTimesCarryTheirOffset) {
    const struct {
        long long when;
        long offset;
        const char* iso;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1797136364, 9 * 3600, "2026-12-13T13:32:44+09:00"},
        {1797136364, -(3 * 3600 + 30 * 60), "2026-12-13T01:02:44-03:30"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},                   // a leap day
        {1704067199, 5 * 3600 + 45 * 60, "2024-01-01T05:44:59+05:45"}, // over the year's end
        {-1, 0, "1969-12-31T23:59:59+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest::IsoTime(static_cast<std::time_t>(c.when), c.offset), c.iso);
    }
}

TEST(HistoryManifest, TheJsonHoldsEveryField) {
    manifest::HistoryManifest m;
    m.port = "/dev/serial/by-id/usb-x";
    m.device = m.port;
    m.label = "press-1";
    m.bytesRaw = 10;
    m.bytes = 8;
    m.lines = 2;
    m.sha256 = "00";
    m.status = manifest::Status::LineLost;
    m.version = "9.9";
    const std::string json = manifest::ToJson(m);
    for (const char* field :
         {"\"port\": \"/dev/serial/by-id/usb-x\"", "\"device\": \"/dev/serial/by-id/usb-x\"",
          "\"label\": \"press-1\"", "\"started\": \"", "\"ended\": \"", "\"bytes_raw\": 10,",
          "\"bytes\": 8,", "\"lines\": 2,", "\"sha256\": \"00\"", "\"status\": \"line-lost\"",
          "\"version\": \"9.9\"\n}"}) {
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
    }
}

TEST(HistoryManifest, OnlyTheLabelsHistoryFilesAreItsOwn) {
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"press-1-20261213-043241.txt", true},
        {"press-1-20261213-043241.prn", true},
        {"press-1-20261213-043241.json", true},
        {"press-1-20261213-043241.utf8.txt", true},
        {"press-1-20261213-043241-2.txt", true},
        {"press-10-20261213-043241.txt", false}, // another label
        {"press-20261213-043241.txt", false},
        {"press-1-20261213-043241.txt.bak", false},
        {"press-1-20261213-043241-.txt", false},
        {"press-1-20261313-043241.txt", false}, // no such month
        {"press-1-2026121-0432411.txt", false},
        {".press-1.partial.txt", false},
        {"press-1-notes.txt", false},
    };
    for (const auto& c : cases) {
        std::tm when{};
        EXPECT_EQ(manifest::ParseHistoryName(c.name, "press-1", when), c.own) << c.name;
    }
    std::tm when{};
    ASSERT_TRUE(manifest::ParseHistoryName("press-1-20261213-043241-3.json", "press-1", when));
    EXPECT_EQ(when.tm_year, 126);
    EXPECT_EQ(when.tm_mon, 11);
    EXPECT_EQ(when.tm_mday, 13);
    EXPECT_EQ(when.tm_hour, 4);
    EXPECT_EQ(when.tm_min, 32);
    EXPECT_EQ(when.tm_sec, 41);
}

} // namespace
