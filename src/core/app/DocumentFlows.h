#pragma once

#include <string>
#include <system_error>

class CKLTDoc;

namespace kltapp {

class CRecoveryKeeper;
class IAppShell;

// The message a failed open or save shows, by what the system reported.
unsigned FileErrorMessage(std::error_code error, bool saving);

// The path made absolute and clean ("." and ".." resolved, no separator at the end), as the
// document keeps it.
std::string FullPath(const std::string& path);

// The document's file flows: a new untitled history, open (the save question first; the file
// that is open already is read again), save as, and the save question with Yes / No /
// Cancel, each telling the user why it failed.
class CDocumentFlows {
public:
    CDocumentFlows(CKLTDoc& document, IAppShell& shell, CRecoveryKeeper& recovery);

    // Empties the history, untitled. False when the document could not be made new (the
    // user has been told).
    bool NewDocument();
    // The open command: the open dialog, then OpenFile.
    void OnFileOpen();
    // True when the file's history is now the document; false when the user cancelled the
    // save question or the open failed (the user has been told why).
    bool OpenFile(const std::string& path);

    // Asks whether to save a modified history. False: cancelled, or the save failed.
    bool SaveModified();
    // Saves to the document's file when it is there and writable, else through save as.
    bool DoFileSave();
    // Saves to path, or to a name asked for when it is null; with replace the document then
    // belongs to the new file.
    bool DoSave(const std::string* path, bool replace = true);
    void OnFileSaveAs() { DoSave(nullptr); }

    // The caption: the document's title and " - KLT".
    void UpdateTitle();

private:
    bool ReadDocument(const std::string& path);
    bool SaveDocument(const std::string& path);
    void ReportFileError(const std::string& path, std::error_code error, bool saving);

    CKLTDoc& m_document;
    IAppShell& m_shell;
    CRecoveryKeeper& m_recovery;
};

} // namespace kltapp
