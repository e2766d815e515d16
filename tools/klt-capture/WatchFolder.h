#pragma once

#include "core/io/HistoryManifest.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class CKLTDoc;

// The files of an unattended capture in its folder. Beside every history NAME.txt go
// NAME.prn (every byte read from the port since the previous history ended, or since the
// start, line noise included) and NAME.json (its manifest). NAME.prn and NAME.json are in
// place before NAME.txt appears, so a collector that waits for the .txt finds all three.
//
// While a history arrives, what has come so far is flushed to hidden partial files in the
// folder (.LABEL.partial.prn, .LABEL.partial.txt and .LABEL.partial, which holds its times),
// so that a power loss costs at most one flush period; the next start makes them a history
// with the status "interrupted".
class CWatchFolder {
public:
    CWatchFolder(std::string folder, std::string label, std::string port, std::string device);

    const std::string& Label() const { return m_label; }

    // Bytes read from the port, in order. Kept in memory until the next flush.
    void AddRaw(std::string_view raw);
    std::uint64_t RawBytesSeen() const { return m_rawSeen; }

    // A history began at started: its partial files are started.
    void BeginHistory(std::time_t started, std::error_code& error);
    bool Receiving() const { return m_started != 0; }

    // Flushes what has arrived: the raw bytes, and the lines of doc not yet written while a
    // history is received. Nothing is written when nothing new came.
    bool Flush(const CKLTDoc& doc, std::error_code& error);

    // The history has ended and its text is fileBytes: NAME.prn and NAME.json are put in
    // place for txtPath (NAME.txt, not yet written) and the partial files are removed. The
    // raw bytes from here on belong to the next history.
    bool FinishHistory(const std::string& txtPath, const std::string& fileBytes,
                       std::uint64_t lines, manifest::Status status, std::time_t started,
                       std::error_code& error);

    // The history that began has no line: its partial text goes, its raw bytes stay for the
    // next history.
    void AbandonHistory();

    // A history left behind in partial files by a capture that ended without a word: its
    // .txt, .prn and .json in the folder (the .txt last); the .txt's path, or empty when
    // there was none. Partial raw bytes without a history (line noise) are removed.
    std::string RecoverInterrupted(std::error_code& error);

    // Removes this label's history files whose names are older than days days; how many.
    std::size_t RemoveOlderThan(unsigned days, std::time_t now);

    // The NAME of NAME.txt.
    static std::string StemOf(const std::string& txtPath);

private:
    std::string PartialPath(const char* suffix) const;
    bool WriteTimes(std::time_t ended, std::error_code& error);
    manifest::HistoryManifest Manifest(const std::string& fileBytes, std::uint64_t lines,
                                       manifest::Status status, std::time_t started,
                                       std::time_t ended) const;

    std::string m_folder, m_label, m_port, m_device;
    std::string m_raw;              // read and not yet flushed
    std::uint64_t m_rawSeen = 0;    // every byte read since the start
    std::uint64_t m_rawFlushed = 0; // of this history's raw bytes, in the partial .prn
    std::time_t m_started = 0;      // of the history being received; 0 while none is
    std::size_t m_linesFlushed = 0;
};
