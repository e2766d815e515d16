/*
 * Keeps an unattended capture's files in its folder. Raw port bytes collect in memory and, like
 * the lines of the history being received, are appended durably to hidden partial files on each
 * Flush; a small times file records the start and the latest flush. FinishHistory turns the
 * partial .prn into NAME.prn, writes NAME.json and drops the partial text and times, leaving
 * NAME.txt to the caller. BeginHistory must come before Flush writes any lines, because m_started
 * gates them. RecoverInterrupted rebuilds a history from partial files left by an earlier run, and
 * RemoveOlderThan prunes by the time in the file names.
 */
#include "WatchFolder.h"

#include "HistoryOutput.h"

#include "core/document/KLTDoc.h"
#include "core/io/FileIO.h"
#include "core/io/Sha256.h"
#include "core/res/Version.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode. It is false only when the file cannot be opened or a read
// fails; an empty file gives true and no bytes.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteAtomically(const std::string& path, std::string_view bytes, std::error_code& error) {
    const std::unique_ptr<kltio::CAtomicFile> file =
        kltio::CAtomicFile::Create(path, error, kltio::FileAccess::Usual, kltio::LinkRule::Refuse);
    // Write runs only after Create succeeded, and Commit only after Write; error holds the first
    // failure.
    return file && file->Write(bytes.data(), bytes.size(), error) && file->Commit(error);
}

// Counts CR LF pairs, which is the number of complete lines: "A\r\nB\r\n" gives 2, and a last line
// without CR LF is not counted.
std::uint64_t CountLines(std::string_view bytes) {
    std::uint64_t lines = 0;
    for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string_view::npos; at += 2) {
        ++lines;
    }
    return lines;
}

} // namespace

CWatchFolder::CWatchFolder(std::string folder, std::string label, std::string port,
                           std::string device)
    : m_folder(std::move(folder)), m_label(std::move(label)), m_port(std::move(port)),
      m_device(std::move(device)) {}

std::string CWatchFolder::PartialPath(const char* suffix) const {
    // Folder "/data", label "ttyUSB0" and suffix ".prn" give "/data/.ttyUSB0.partial.prn"; an
    // empty suffix gives the times file.
    return m_folder + "/." + m_label + ".partial" + suffix;
}

std::string CWatchFolder::StemOf(const std::string& txtPath) {
    // Drops the last four characters, so txtPath must end in ".txt": "/d/x.txt" gives "/d/x".
    return txtPath.substr(0, txtPath.size() - 4);
}

void CWatchFolder::AddRaw(std::string_view raw) {
    m_raw += raw;
    m_rawSeen += raw.size();
}

bool CWatchFolder::WriteTimes(std::time_t ended, std::error_code& error) {
    // The times file holds "STARTED ENDED\n" in seconds. Each flush of lines rewrites ENDED, so a
    // recovery knows how far the history got.
    const std::string times = std::to_string(static_cast<long long>(m_started)) + " " +
                              std::to_string(static_cast<long long>(ended)) + "\n";
    return WriteAtomically(PartialPath(""), times, error);
}

void CWatchFolder::BeginHistory(std::time_t started, std::error_code& error) {
    m_started = started;
    m_linesFlushed = 0;
    std::error_code ignored; // a partial text of an earlier history cannot be left here
    kltio::RemoveFile(PartialPath(".txt"), ignored);
    // Writing the times file marks a history as begun; without it, RecoverInterrupted treats the
    // partial bytes as line noise.
    WriteTimes(started, error);
}

bool CWatchFolder::Flush(const CKLTDoc& doc, std::error_code& error) {
    bool ok = true;
    // Raw bytes are flushed whether or not a history is being received, so the bytes between
    // histories reach the partial .prn too.
    if (!m_raw.empty()) {
        if (kltio::AppendDurably(PartialPath(".prn"), m_raw, error)) {
            m_rawFlushed += m_raw.size();
            m_raw.clear();
        } else {
            ok = false;
        }
    }
    if (m_started != 0 && doc.GetLineCount() > m_linesFlushed) {
        std::string lines;
        for (std::size_t i = m_linesFlushed; i < doc.GetLineCount(); ++i) {
            lines += doc.GetLine(i);
            lines += "\r\n";
        }
        if (kltio::AppendDurably(PartialPath(".txt"), lines, error) &&
            WriteTimes(std::time(nullptr), error)) {
            m_linesFlushed = doc.GetLineCount();
        } else {
            ok = false;
        }
    }
    return ok;
}

manifest::HistoryManifest CWatchFolder::Manifest(const std::string& fileBytes, std::uint64_t lines,
                                                 manifest::Status status, std::time_t started,
                                                 std::time_t ended) const {
    manifest::HistoryManifest m;
    m.port = m_port;
    m.device = m_device;
    m.label = m_label;
    m.started = started;
    m.ended = ended;
    m.bytes = fileBytes.size();
    m.lines = lines;
    m.sha256 = CSha256::Hex(fileBytes);
    m.status = status;
    m.version = KLT_VERSION;
    return m;
}

bool CWatchFolder::FinishHistory(const std::string& txtPath, const std::string& fileBytes,
                                 std::uint64_t lines, manifest::Status status, std::time_t started,
                                 std::error_code& error) {
    const std::string stem = StemOf(txtPath);
    manifest::HistoryManifest m = Manifest(fileBytes, lines, status, started, std::time(nullptr));
    // This counts both the flushed bytes and those still in memory, and is taken before m_raw is
    // cleared.
    m.bytesRaw = m_rawFlushed + m_raw.size();
    bool ok = true;
    std::error_code ignored;
    // The raw bytes go whole into the .prn: what was flushed, then the rest.
    if (m_rawFlushed == 0) {
        // With nothing flushed for this history, any partial .prn on disk is not its own, so it is
        // removed before the rest is appended.
        kltio::RemoveFile(PartialPath(".prn"), ignored);
    }
    if (!kltio::AppendDurably(PartialPath(".prn"), m_raw, error) ||
        !kltio::RenameDurably(PartialPath(".prn"), stem + ".prn", error)) {
        ok = false;
    }
    m_raw.clear();
    // The counters reset even when the .prn step failed, so the next history counts its raw bytes
    // from zero.
    m_rawFlushed = 0;
    // The manifest is written even after a failure. Its error goes to ignored then, so error keeps
    // the first failure.
    ok = WriteAtomically(stem + ".json", manifest::ToJson(m), ok ? error : ignored) && ok;
    kltio::RemoveFile(PartialPath(".txt"), ignored);
    kltio::RemoveFile(PartialPath(""), ignored);
    // A zero start makes Receiving false and stops Flush from writing lines.
    m_started = 0;
    m_linesFlushed = 0;
    return ok;
}

void CWatchFolder::AbandonHistory() {
    std::error_code ignored;
    kltio::RemoveFile(PartialPath(".txt"), ignored);
    // m_raw and m_rawFlushed are left alone, so the next history's .prn still holds these bytes.
    kltio::RemoveFile(PartialPath(""), ignored);
    m_started = 0;
    m_linesFlushed = 0;
}

std::string CWatchFolder::RecoverInterrupted(std::error_code& error) {
    // The times may have been being replaced when the capture ended.
    kltio::RemoveStaleTemporaries(PartialPath(""));
    std::error_code ignored;
    std::string times;
    long long started = 0, ended = 0;
    // A history exists only when the times file reads as two numbers with STARTED above zero.
    const bool history = ReadFile(PartialPath(""), times) &&
                         std::sscanf(times.c_str(), "%lld %lld", &started, &ended) == 2 &&
                         started > 0;
    if (!history) {
        // Only line noise came before the capture ended: no history to make of it.
        kltio::RemoveFile(PartialPath(".prn"), ignored);
        kltio::RemoveFile(PartialPath(".txt"), ignored);
        kltio::RemoveFile(PartialPath(""), ignored);
        return {};
    }
    std::string text;
    ReadFile(PartialPath(".txt"), text); // none yet: a history of no lines
    std::string raw;
    ReadFile(PartialPath(".prn"), raw);
    // The name comes from the recorded start, just as a finished history's would.
    const std::string txtPath = history_output::NameInFolder(m_folder, m_label, started);
    const std::string stem = StemOf(txtPath);
    manifest::HistoryManifest m =
        Manifest(text, CountLines(text), manifest::Status::Interrupted, started, ended);
    m.bytesRaw = raw.size();
    bool ok = true;
    // Each step after this one runs only when the one before succeeded, so the .txt is renamed or
    // created last, once the .prn and .json are in place.
    if (fs::exists(PartialPath(".prn"), ignored)) {
        ok = kltio::RenameDurably(PartialPath(".prn"), stem + ".prn", error);
    } else {
        ok = WriteAtomically(stem + ".prn", "", error);
    }
    ok = ok && WriteAtomically(stem + ".json", manifest::ToJson(m), error);
    if (fs::exists(PartialPath(".txt"), ignored)) {
        ok = ok && kltio::RenameDurably(PartialPath(".txt"), txtPath, error);
    } else {
        ok = ok && WriteAtomically(txtPath, "", error);
    }
    if (!ok) {
        // On failure the times file stays, so the next start tries the recovery again.
        return {};
    }
    kltio::RemoveFile(PartialPath(""), ignored);
    return txtPath;
}

std::size_t CWatchFolder::RemoveOlderThan(unsigned days, std::time_t now) {
    // Seven days puts the limit 604800 seconds before now.
    const std::time_t limit = now - static_cast<std::time_t>(days) * 86400;
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::tm when{};
        // Only regular files whose names parse as this label's histories are candidates.
        if (!manifest::ParseHistoryName(name, m_label, when) || !it->is_regular_file(error)) {
            continue;
        }
        // mktime reads the name's time as local time. A time it cannot convert (-1) keeps the
        // file. A directory error ends the scan with the count so far.
        const std::time_t made = std::mktime(&when);
        std::error_code ignored;
        if (made != static_cast<std::time_t>(-1) && made < limit &&
            kltio::RemoveFile(it->path().string(), ignored)) {
            ++removed;
        }
    }
    return removed;
}
