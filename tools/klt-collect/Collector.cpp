/*
 * Receive checks a delivered topic and the name's suffix, stores the payload under
 * LABEL/.incoming, then asks TryToFile to pair it with its other half. TryToFile takes each half
 * from .incoming when a new copy is waiting and otherwise from the copy already filed in LABEL, so
 * a new manifest is checked against a history filed earlier. A pair whose SHA-256 matches is
 * written into LABEL, history first, and its waiting copies are removed; a mismatch moves only the
 * waiting copies to rejected/. Write reports each failure through m_report, so callers only stop.
 */
#include "Collector.h"

#include "core/io/FileIO.h"
#include "core/io/Sha256.h"
#include "core/net/Broker.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Gives nullopt both when the file cannot be opened and when a read fails, so callers treat a
// missing file and an unreadable one alike; an empty file gives an empty string.
std::optional<std::string> ReadWhole(const std::string& path) {
    bool notAFile = false;
    std::error_code error;
    const std::unique_ptr<kltio::CByteReader> in =
        kltio::OpenForReading(path, true, notAFile, error);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t received = 0;
        if (!in->Read(buffer, sizeof buffer, received, error)) {
            return std::nullopt;
        }
        // A read of zero bytes marks the end of the input.
        if (received == 0) {
            return bytes;
        }
        bytes.append(buffer, received);
    }
}

// The text must be strictly longer than the ending, so a bare ".txt" fails and the stem cut from
// it is never empty: "a.txt" passes, ".txt" does not.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

// True only when the open, the write and Commit all succeed; otherwise the path and the reason are
// reported, "not a file" when the open set notAFile.
bool CCollector::Write(const std::string& path, std::string_view bytes) {
    bool notAFile = false;
    std::error_code error;
    const std::unique_ptr<kltio::COutput> out =
        kltio::OpenForWriting(path, kltio::OtherNodes::Refuse, notAFile, error);
    if (out && out->Write(bytes.data(), bytes.size(), error) && out->Commit(error)) {
        return true;
    }
    m_report(path + ": " + (notAFile ? "not a file" : error.message()));
    return false;
}

void CCollector::Receive(std::string_view prefix, std::string_view topic,
                         std::string_view payload) {
    const std::optional<kltnet::DeliveredTopic> delivered =
        kltnet::ParseDeliveredTopic(prefix, topic);
    // Anything ParseDeliveredTopic does not recognise is reported and dropped.
    if (!delivered) {
        m_report("ignored a message on '" + std::string(topic) + "': not a history or manifest");
        return;
    }
    const bool history = delivered->kind == kltnet::TopicKind::History;
    const std::string_view suffix = history ? ".txt" : ".json";
    if (!EndsWith(delivered->file, suffix)) {
        m_report("ignored '" + std::string(topic) + "': the name does not end in " +
                 std::string(suffix));
        return;
    }
    // "run1.json" gives the stem "run1", which names both halves of the pair.
    const std::string stem = delivered->file.substr(0, delivered->file.size() - suffix.size());
    const fs::path labelFolder = fs::path(m_folder) / delivered->label;
    const fs::path incoming = labelFolder / ".incoming";
    std::error_code error;
    // Also creates DIR/LABEL itself, which the filed copies go into.
    fs::create_directories(incoming, error);
    if (error) {
        m_report(incoming.string() + ": " + error.message());
        return;
    }
    // Delivered again after it was filed: the same file, nothing to do.
    const std::optional<std::string> filed = ReadWhole((labelFolder / delivered->file).string());
    // A manifest identical to the filed one is skipped only when NAME.txt is filed too; otherwise
    // it waits in .incoming again so TryToFile runs once more.
    const bool historyFiled = history || fs::exists(labelFolder / (stem + ".txt"));
    if (filed && *filed == payload && historyFiled) {
        return;
    }
    // TryToFile runs only once the payload is safely in .incoming, so a failed write leaves
    // nothing half-stored.
    if (Write((incoming / delivered->file).string(), payload)) {
        TryToFile(delivered->label, stem);
    }
}

void CCollector::TryToFile(const std::string& label, const std::string& stem) {
    const fs::path labelFolder = fs::path(m_folder) / label;
    const fs::path incoming = labelFolder / ".incoming";
    const std::string historyName = stem + ".txt";
    const std::string manifestName = stem + ".json";
    const fs::path newHistory = incoming / historyName;
    const fs::path newManifest = incoming / manifestName;

    std::optional<std::string> history = ReadWhole(newHistory.string());
    const bool historyIsNew = history.has_value();
    if (!history) {
        history = ReadWhole((labelFolder / historyName).string());
    }
    std::optional<std::string> manifest = ReadWhole(newManifest.string());
    const bool manifestIsNew = manifest.has_value();
    if (!manifest) {
        manifest = ReadWhole((labelFolder / manifestName).string());
    }
    // The half that came waits in .incoming; the next delivery of the other half calls TryToFile
    // again.
    if (!history || !manifest) {
        return; // the other half has not come yet
    }
    // A manifest with no readable SHA-256 counts as a mismatch and is reported as "missing".
    const std::optional<std::string> expected = kltnet::ManifestSha256(*manifest);
    const std::string actual = CSha256::Hex(*history);
    const std::string name = label + "/" + historyName;
    if (!expected || *expected != actual) {
        // Kept aside, never filed as good: what came new goes to rejected/.
        const fs::path rejected = labelFolder / "rejected";
        std::error_code error;
        fs::create_directories(rejected, error);
        // Only the waiting copies are moved; anything already filed in LABEL stays as it is.
        for (const fs::path& path : {newHistory, newManifest}) {
            if (fs::exists(path)) {
                fs::rename(path, rejected / path.filename(), error);
            }
        }
        m_report(name + " does not match its manifest (sha256 " +
                 (expected ? *expected : std::string("missing")) + ", the history's " + actual +
                 "); kept in " + rejected.string() +
                 (error ? " (could not be moved: " + error.message() + ")" : ""));
        return;
    }
    // The history first: a manifest beside it always describes the file that is there.
    if (historyIsNew && !Write((labelFolder / historyName).string(), *history)) {
        return;
    }
    if (manifestIsNew && !Write((labelFolder / manifestName).string(), *manifest)) {
        return;
    }
    // Failing to remove a waiting copy is not reported; a leftover copy is simply compared again
    // on the next delivery.
    std::error_code ignored;
    kltio::RemoveFile(newHistory.string(), ignored);
    kltio::RemoveFile(newManifest.string(), ignored);
    // Filing only a new manifest beside an existing history is silent.
    if (historyIsNew) {
        m_report("filed " + name + " (" + std::to_string(history->size()) + " bytes)");
    }
}
