#pragma once

#include <functional>
#include <string>
#include <string_view>

// Files what arrives from capture boards: a history (LABEL, NAME.txt) and its manifest
// (LABEL, NAME.json) may come in either order and more than once. Both wait in
// DIR/LABEL/.incoming until the other is there; the history is filed as DIR/LABEL/NAME.txt,
// the manifest beside it, only when the history's SHA-256 is the manifest's. A pair that
// does not match goes to DIR/LABEL/rejected/ and is reported. A message delivered again
// leaves the same files. Every file is written whole or not at all.
class CCollector {
public:
    using Report = std::function<void(const std::string&)>;
    CCollector(std::string folder, Report report)
        : m_folder(std::move(folder)), m_report(std::move(report)) {}

    // A message on topic PREFIX/LABEL/history/FILE or PREFIX/LABEL/manifest/FILE.
    void Receive(std::string_view prefix, std::string_view topic, std::string_view payload);

private:
    void TryToFile(const std::string& label, const std::string& stem);
    bool Write(const std::string& path, std::string_view bytes);

    std::string m_folder;
    Report m_report;
};
