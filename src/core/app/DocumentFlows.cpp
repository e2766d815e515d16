#include "core/app/DocumentFlows.h"

#include "core/app/AppShell.h"
#include "core/app/RecoveryKeeper.h"
#include "core/document/KLTDoc.h"
#include "core/io/FileIO.h"
#include "core/res/Strings.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace kltapp {
namespace {

// Field 4 of the document string: the history file's extension.
std::string DocumentExtension() {
    std::string_view fields = res::LoadString(res::IDR_MAINFRAME);
    for (int field = 0; field < 4; ++field) {
        fields.remove_prefix(std::min(fields.size(), fields.find('\n') + 1));
    }
    return std::string(fields.substr(0, fields.find('\n')));
}

} // namespace

unsigned FileErrorMessage(std::error_code error, bool saving) {
    using std::errc;
    if (error == errc::no_such_file_or_directory || error == errc::not_a_directory) {
        return res::AFX_IDP_FILE_NOT_FOUND;
    }
    if (error == errc::permission_denied || error == errc::operation_not_permitted ||
        error == errc::read_only_file_system) {
        return res::AFX_IDP_FILE_ACCESS_DENIED;
    }
    // The platform layer reports a full quota as a full disk.
    if (error == errc::no_space_on_device) {
        return res::AFX_IDP_FILE_DISKFULL;
    }
    if (error == errc::is_a_directory || error == errc::filename_too_long ||
        error == errc::invalid_argument || error == errc::too_many_symbolic_link_levels) {
        return saving ? res::AFX_IDP_INVALID_FILENAME : res::AFX_IDP_FAILED_TO_OPEN_DOC;
    }
    return saving ? res::AFX_IDP_FAILED_TO_SAVE_DOC : res::AFX_IDP_FAILED_TO_OPEN_DOC;
}

namespace {

// Names are UTF-8 on Windows (the system's are UTF-16) and bytes elsewhere; a path made from a
// plain string would take them in the ANSI code page there.
fs::path PathOfName(const std::string& name) {
#ifdef _WIN32
    try {
        return fs::path(std::u8string(name.begin(), name.end()));
    } catch (const std::exception&) {
        return fs::path(name); // not UTF-8: a Shift-JIS name of the ANSI code page
    }
#else
    return fs::path(name);
#endif
}

std::string NameOfPath(const fs::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.string();
#endif
}

} // namespace

std::string FullPath(const std::string& path) {
    std::error_code ignored;
    fs::path full = fs::absolute(PathOfName(path), ignored).lexically_normal();
    if (!full.has_filename() && full.has_relative_path()) {
        full = full.parent_path();
    }
    return NameOfPath(full);
}

CDocumentFlows::CDocumentFlows(CKLTDoc& document, IAppShell& shell, CRecoveryKeeper& recovery)
    : m_document(document), m_shell(shell), m_recovery(recovery) {}

void CDocumentFlows::UpdateTitle() {
    m_shell.SetTitle(m_document.GetTitle() + " - " + res::LoadString(res::AFX_IDS_APP_TITLE));
}

bool CDocumentFlows::NewDocument() {
    m_document.SetTitle(res::LoadString(res::AFX_IDS_UNTITLED));
    if (!m_document.OnNewDocument()) {
        m_shell.ShowMessage(res::AFX_IDP_FAILED_TO_CREATE_DOC, MsgIcon::Exclamation,
                            MsgButtons::Ok);
        return false;
    }
    UpdateTitle();
    m_shell.ResetView();
    return true;
}

void CDocumentFlows::OnFileOpen() {
    if (const std::optional<std::string> chosen =
            m_shell.PromptFileName(FileDialogKind::Open, std::string())) {
        OpenFile(*chosen);
    }
}

bool CDocumentFlows::OpenFile(const std::string& path) {
    // Also the file that is open now is read from disk anew, after the save question.
    if (!SaveModified()) {
        return false;
    }
    const bool wasModified = m_document.IsModified();
    m_document.SetModifiedFlag(false);
    if (!ReadDocument(path)) {
        if (!m_document.IsModified()) {
            m_document.SetModifiedFlag(wasModified);
        } else {
            // The old history is damaged: start again untitled rather than show half.
            m_document.OnNewDocument();
            UpdateTitle();
        }
        // A read that failed part-way has emptied the document; show what it holds.
        m_shell.InvalidateView(true);
        return false;
    }
    m_document.SetPathName(FullPath(path));
    UpdateTitle();
    m_shell.ResetView();
    return true;
}

bool CDocumentFlows::SaveModified() {
    if (!m_document.IsModified()) {
        return true;
    }
    const std::string name = m_document.GetPathName().empty()
                                 ? m_document.GetTitle()
                                 : NameOfPath(PathOfName(m_document.GetPathName()).filename());
    switch (m_shell.ShowMessage(res::AFX_IDP_ASK_TO_SAVE, MsgIcon::Question,
                                MsgButtons::YesNoCancel, name)) {
    case Answer::Yes:
        return DoFileSave();
    case Answer::No:
        // Given up: its copy for recovery goes too.
        m_recovery.Discard();
        return true;
    default:
        return false;
    }
}

bool CDocumentFlows::DoFileSave() {
    const std::string path = m_document.GetPathName();
    // A file that is read-only, or no longer there, is saved through the save-as dialog.
    if (path.empty() || !kltio::IsWritable(path)) {
        return DoSave(nullptr);
    }
    return DoSave(&path);
}

bool CDocumentFlows::DoSave(const std::string* path, bool replace) {
    std::string newName;
    if (path) {
        newName = *path;
    } else {
        std::string proposed = m_document.GetPathName();
        if (proposed.empty()) {
            // A title is no path: it is cut before the first character a path gives meaning.
            proposed = m_document.GetTitle();
            proposed = proposed.substr(0, proposed.find_first_of(":/\\"));
            proposed += DocumentExtension();
        }
        const std::optional<std::string> chosen =
            m_shell.PromptFileName(FileDialogKind::SaveAs, proposed);
        if (!chosen) {
            return false;
        }
        newName = *chosen;
    }
    // The save is atomic: when it fails, a file already there keeps its old contents.
    if (!SaveDocument(newName)) {
        return false;
    }
    if (replace) {
        m_document.SetPathName(FullPath(newName));
        UpdateTitle();
    }
    return true;
}

bool CDocumentFlows::ReadDocument(const std::string& path) {
    std::error_code error;
    bool notAFile = false;
    const std::unique_ptr<kltio::CByteReader> file =
        kltio::OpenForReading(path, true, notAFile, error);
    if (!file) {
        if (notAFile) {
            m_shell.ShowMessage(res::IDS_NOT_A_FILE, MsgIcon::Exclamation, MsgButtons::Ok, path);
        } else {
            ReportFileError(path, error, false);
        }
        return false;
    }
    m_document.DeleteContents();
    m_document.SetModifiedFlag(true);
    if (!m_document.ReadFrom(*file, error)) {
        m_document.DeleteContents();
        ReportFileError(path, error, false);
        return false;
    }
    m_document.SetModifiedFlag(false);
    return true;
}

bool CDocumentFlows::SaveDocument(const std::string& path) {
    std::error_code error;
    bool notAFile = false;
    if (!m_document.SaveToFile(path, error, &notAFile)) {
        if (notAFile) {
            // A device or FIFO is never replaced by a file, as it is never opened as one.
            m_shell.ShowMessage(res::IDS_NOT_A_FILE, MsgIcon::Exclamation, MsgButtons::Ok, path);
        } else {
            ReportFileError(path, error, true);
        }
        return false;
    }
    m_document.SetModifiedFlag(false);
    m_recovery.Discard();
    return true;
}

void CDocumentFlows::ReportFileError(const std::string& path, std::error_code error, bool saving) {
    m_shell.ShowMessage(FileErrorMessage(error, saving), MsgIcon::Exclamation, MsgButtons::Ok,
                        path);
}

} // namespace kltapp
