/*
 * Finds, writes, reads and removes the recovery file, and words a failed write for the user.
 * DefaultFolder picks the state folder and the constructor joins the file name to it. Write makes
 * the private folder and then replaces the file atomically for the owner alone. Load reads it
 * back. ProblemOf, ProblemReason and ProblemMessage turn a Write's error into text. An empty path
 * turns every operation into a no-op or a no_such_file_or_directory failure.
 */
#include "core/document/RecoveryFile.h"

#include "core/document/KLTDoc.h"
#include "core/io/FileIO.h"
#include "core/res/Strings.h"

#include <cstdlib>
#include <memory>
#include <utility>

std::string CRecoveryFile::DefaultFolder(const char* xdgStateHome, const char* home) {
    // A relative XDG_STATE_HOME is passed over; with "state" and HOME "/home/u" the result is
    // "/home/u/.local/state/klt".
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/klt";
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/klt";
    }
    return {};
}

std::string CRecoveryFile::DefaultFolder() {
    return DefaultFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

CRecoveryFile::CRecoveryFile(std::string folder)
    : m_strFolder(std::move(folder)),
      m_strPath(m_strFolder.empty() ? std::string() : m_strFolder + "/" + FILE_NAME) {}

bool CRecoveryFile::ThroughLink() const {
    // Folder and file are tested separately because ClassifyPath and LoadFromFile follow links.
    return kltio::IsSymbolicLink(m_strFolder) || kltio::IsSymbolicLink(m_strPath);
}

bool CRecoveryFile::Exists() const {
    return !m_strPath.empty() && !ThroughLink() &&
           kltio::ClassifyPath(m_strPath) == kltio::NodeKind::Regular;
}

bool CRecoveryFile::Write(const CKLTDoc& doc, std::error_code& error) const {
    if (m_strPath.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    if (!kltio::CreatePrivateFolder(m_strFolder, error)) {
        return false;
    }
    const std::unique_ptr<kltio::CAtomicFile> file = kltio::CAtomicFile::Create(
        m_strPath, error, kltio::FileAccess::OwnerOnly, kltio::LinkRule::Refuse);
    // The chain stops at the first failure; the uncommitted file is then destroyed, so its
    // temporary goes and any earlier recovery file stays as it was.
    return file && doc.WriteTo(*file, error) && file->Commit(error);
}

bool CRecoveryFile::Load(CKLTDoc& doc, std::error_code& error) const {
    if (m_strPath.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    if (ThroughLink()) {
        error = kltio::FileError::SymbolicLink;
        return false;
    }
    return doc.LoadFromFile(m_strPath, error);
}

void CRecoveryFile::Remove() const {
    if (!m_strPath.empty() && !kltio::IsSymbolicLink(m_strFolder)) {
        // Any error is dropped: removal is best effort.
        std::error_code ignored;
        kltio::RemoveFile(m_strPath, ignored);
    }
}

void CRecoveryFile::RemoveStaleTemporaries() const {
    if (!m_strPath.empty() && !kltio::IsSymbolicLink(m_strFolder)) {
        kltio::RemoveStaleTemporaries(m_strPath);
    }
}

CRecoveryFile::Problem CRecoveryFile::ProblemOf(const std::error_code& error) {
    if (error == kltio::FileError::SymbolicLink) {
        return Problem::Link;
    }
    // not_a_directory comes from a plain file standing where a folder of the path belongs.
    if (error == std::errc::is_a_directory || error == std::errc::not_a_directory) {
        return Problem::NotAFile;
    }
    if (error == std::errc::no_such_file_or_directory) {
        return Problem::NoFolder;
    }
    return Problem::Other;
}

std::string CRecoveryFile::ProblemReason(const std::error_code& error) {
    switch (ProblemOf(error)) {
    case Problem::Link:
        return res::LoadString(res::IDS_RECOVERY_LINK);
    case Problem::NotAFile:
        return res::LoadString(res::IDS_RECOVERY_NOT_A_FILE);
    case Problem::NoFolder:
        return res::LoadString(res::IDS_RECOVERY_NO_FOLDER);
    case Problem::Other:
        break;
    }
    return error.message();
}

std::string CRecoveryFile::ProblemMessage(const std::error_code& error) const {
    std::string message = res::LoadString(res::IDS_RECOVERY_NOT_KEPT);
    const std::string reason = ProblemReason(error);
    const std::pair<const char*, const std::string*> fields[] = {{"%1", &Place()}, {"%2", &reason}};
    for (const auto& [mark, text] : fields) {
        const std::size_t at = message.find(mark);
        if (at != std::string::npos) {
            // 2 is the length of "%1" and "%2"; only the first occurrence of each mark is filled.
            message.replace(at, 2, *text);
        }
    }
    return message;
}
