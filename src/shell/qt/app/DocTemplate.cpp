/*
 * Runs the file flows of the one document for the Qt shell. The document and its main window are
 * created together on the first OpenDocumentFile and reused afterwards, so that call must come
 * before SaveModified, DoSave or OfferRecovery, which dereference them. Opening goes from
 * OpenDocumentFile through SaveModified to OnOpenDocument; saving goes from DoFileSave or
 * OnFileSaveAs through DoSave to OnSaveDocument. A failure ends in one message box, and a
 * successful save, like a declined save question, discards the frame's recovery copy. Path names
 * are kept as the bytes QFile::encodeName gives, and are decoded to QString for display and
 * comparison.
 */
#include "shell/qt/app/DocTemplate.h"

#include "core/document/KLTDoc.h"
#include "core/io/FileIO.h"
#include "core/res/Strings.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/framework/FileDialog.h"
#include "shell/qt/framework/MessageBox.h"
#include "shell/qt/view/KLTView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

// Decodes the stored bytes with QFile::decodeName and gives them the platform's separators, for
// messages and dialogs.
QString DisplayPath(const std::string& pathName) {
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(pathName)));
}

// Absolute, with . and .. segments and doubled separators removed by cleanPath, so two spellings
// of one file compare equal: "logs/../a.klt" with "/home/u" as the current directory becomes
// "/home/u/a.klt".
std::string FullPath(const std::string& pathName) {
    const QString absolute =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(pathName))).absoluteFilePath();
    return QFile::encodeName(QDir::cleanPath(absolute)).toStdString();
}

std::string EncodePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Replaces every %1 in the string resource with the argument in one pass, so a %1 inside the
// argument is not replaced again.
QString Format1(unsigned stringId, const QString& argument) {
    QString text = QString::fromUtf8(res::LoadString(stringId));
    return text.replace(QStringLiteral("%1"), argument);
}

} // namespace

CMySingleDocTemplate::CMySingleDocTemplate(CReceptionController::Timings timings,
                                           CReceptionController::ThreadStarter startThread,
                                           RecoverySettings recovery)
    : m_receptionTimings(timings), m_startReaderThread(std::move(startThread)),
      m_recovery(std::move(recovery)) {}

CMySingleDocTemplate::~CMySingleDocTemplate() {
    m_pFrame.reset(); // the window and its view go before the document they show
}

// Splits the IDR_MAINFRAME string at newlines on every call; an index past the last field gives an
// empty string, because QStringList::value returns a default there.
std::string CMySingleDocTemplate::GetDocString(int field) {
    const QStringList fields =
        QString::fromUtf8(res::LoadString(res::IDR_MAINFRAME)).split(QLatin1Char('\n'));
    return fields.value(field).toStdString();
}

CMySingleDocTemplate::Confidence CMySingleDocTemplate::MatchDocType(const std::string& pathName,
                                                                    CKLTDoc*& rpDocMatch) const {
    rpDocMatch = nullptr;
    // Both paths are made full before the byte comparison, so "./a.klt" matches an open
    // "/home/u/a.klt" when /home/u is the current directory.
    if (m_pOnlyDoc && !m_pOnlyDoc->GetPathName().empty() &&
        FullPath(m_pOnlyDoc->GetPathName()) == FullPath(pathName)) {
        // The open file is read again, not activated.
        return yesAttemptNative;
    }
    // A case-insensitive suffix test: with an extension of ".klt", "LOG.KLT" is native and
    // "log.txt" foreign; an empty extension makes every name native.
    const std::string extension = GetDocString(4);
    const bool native =
        pathName.size() >= extension.size() &&
        QString::fromStdString(pathName.substr(pathName.size() - extension.size()))
                .compare(QString::fromStdString(extension), Qt::CaseInsensitive) == 0;
    return native ? yesAttemptNative : yesAttemptForeign;
}

CKLTDoc* CMySingleDocTemplate::OpenDocumentFile(const std::string* pathName) {
    // The first call builds the document, then the frame, which is given the template and the
    // document; later calls first put the save question about the current contents.
    if (!m_pOnlyDoc) {
        m_pOnlyDoc = std::make_unique<CKLTDoc>();
        m_pFrame = std::make_unique<CMainFrame>(*this, *m_pOnlyDoc, m_receptionTimings,
                                                m_startReaderThread, m_recovery);
    } else if (!SaveModified()) {
        return nullptr;
    }
    CKLTDoc& document = *m_pOnlyDoc;

    if (!pathName) {
        document.SetTitle(QString::fromUtf8(res::LoadString(res::AFX_IDS_UNTITLED)).toStdString());
        // A failed initialization is reported here and null returned, with the title already set
        // to untitled.
        if (!document.OnNewDocument()) {
            klt::AfxMessageBox(res::AFX_IDP_FAILED_TO_CREATE_DOC, klt::MsgIcon::Exclamation);
            return nullptr;
        }
    } else {
        // Cleared first so that afterwards a set flag means the read got far enough to change the
        // contents: OnOpenDocument sets it just before reading and clears it on success.
        const bool wasModified = document.IsModified();
        document.SetModifiedFlag(false);
        if (!OnOpenDocument(*pathName)) {
            // The file never opened, so the contents are untouched and the earlier flag comes
            // back.
            if (!document.IsModified()) {
                document.SetModifiedFlag(wasModified);
            } else {
                // The old history is damaged: start again untitled rather than show half.
                document.OnNewDocument();
                m_pFrame->OnUpdateFrameTitle();
            }
            // A read that failed part-way has emptied the document; show what it holds.
            if (CKLTView* view = m_pFrame->GetActiveView()) {
                view->Invalidate(true);
            }
            return nullptr;
        }
        // Stored full, the form that MatchDocType compares.
        document.SetPathName(FullPath(*pathName));
    }
    InitialUpdateFrame();
    return &document;
}

// Refreshes the window title, then calls the active view's OnInitialUpdate when there is a view.
void CMySingleDocTemplate::InitialUpdateFrame() {
    m_pFrame->OnUpdateFrameTitle();
    if (CKLTView* view = m_pFrame->GetActiveView()) {
        view->OnInitialUpdate();
    }
}

// True when the caller may go on replacing the contents: nothing unsaved, a save that succeeded,
// or any answer other than Cancel or Yes; Cancel and a failed or cancelled save give false.
bool CMySingleDocTemplate::SaveModified() {
    CKLTDoc& document = *m_pOnlyDoc;
    if (!document.IsModified()) {
        return true;
    }
    // An untitled document is named by its title, a saved one by its file name without folders.
    QString name;
    if (document.GetPathName().empty()) {
        name = QString::fromStdString(document.GetTitle());
    } else {
        name = QFileInfo(DisplayPath(document.GetPathName())).fileName();
    }
    switch (klt::AfxMessageBox(Format1(res::AFX_IDP_ASK_TO_SAVE, name), klt::MsgIcon::Question,
                               klt::MsgButtons::YesNoCancel)) {
    case klt::IDCANCEL:
        return false;
    case klt::IDYES:
        return DoFileSave();
    default:
        // Given up: its copy for recovery goes too.
        m_pFrame->Recovery().Discard();
        return true;
    }
}

// When OfferAtStart reports true, the title and view are refreshed as after an open; on false
// nothing changes here.
void CMySingleDocTemplate::OfferRecovery() {
    if (!m_pFrame->Recovery().OfferAtStart()) {
        return;
    }
    m_pFrame->OnUpdateFrameTitle();
    if (CKLTView* view = m_pFrame->GetActiveView()) {
        view->OnInitialUpdate();
    }
}

// Does nothing when no frame has been made yet.
void CMySingleDocTemplate::EndForTermination() {
    if (m_pFrame) {
        m_pFrame->EndForTermination();
    }
}

bool CMySingleDocTemplate::DoFileSave() {
    const std::string& pathName = m_pOnlyDoc->GetPathName();
    // A file that is read-only, or no longer there, is saved through the save-as dialog.
    if (pathName.empty() || !kltio::IsWritable(pathName)) {
        return DoSave(nullptr);
    }
    const std::string path = pathName;
    return DoSave(&path);
}

// With a path, saves there directly; with none, proposes the current file or a name built from the
// title and asks. With bReplace false the file is written but the document's path name and window
// title stay as they were.
bool CMySingleDocTemplate::DoSave(const std::string* pathName, bool bReplace) {
    CKLTDoc& document = *m_pOnlyDoc;
    std::string newName;
    if (pathName) {
        newName = *pathName;
    } else {
        QString proposed = DisplayPath(document.GetPathName());
        if (proposed.isEmpty()) {
            proposed = QString::fromStdString(document.GetTitle());
            // The title is cut at its first colon, slash or backslash before the extension is
            // added: a title "Run: 5" proposes "Run" plus the extension.
            const qsizetype bad = proposed.indexOf(QRegularExpression(QStringLiteral("[:/\\\\]")));
            if (bad >= 0) {
                proposed.truncate(bad);
            }
            proposed += QString::fromStdString(GetDocString(4));
        }
        const std::optional<QString> chosen =
            klt::DoPromptFileName(klt::FileDialogKind::SaveAs, proposed, m_pFrame.get());
        if (!chosen) {
            return false;
        }
        // Back to the encoded bytes that every stored path name uses.
        newName = EncodePath(*chosen);
    }
    // The save is atomic: when it fails, a file already there keeps its old contents.
    if (!OnSaveDocument(newName)) {
        return false;
    }
    if (bReplace) {
        document.SetPathName(FullPath(newName));
        m_pFrame->OnUpdateFrameTitle();
    }
    return true;
}

// The file is opened before the document is touched, so one that cannot be opened leaves the
// contents as they were.
bool CMySingleDocTemplate::OnOpenDocument(const std::string& pathName) {
    CKLTDoc& document = *m_pOnlyDoc;
    std::error_code error;
    bool notAFile = false;
    const std::unique_ptr<kltio::CByteReader> file =
        kltio::OpenForReading(pathName, true, notAFile, error);
    if (!file) {
        if (notAFile) {
            klt::AfxMessageBox(Format1(res::IDS_NOT_A_FILE, DisplayPath(pathName)),
                               klt::MsgIcon::Exclamation);
        } else {
            ReportSaveLoadError(pathName, error, false);
        }
        return false;
    }
    document.DeleteContents();
    // Set before reading so that a read failing part-way leaves it set, which OpenDocumentFile
    // takes as a sign the contents were lost.
    document.SetModifiedFlag(true);
    const bool ok = document.ReadFrom(*file, error);
    if (!ok) {
        // Whatever part was read is dropped too, leaving the document empty rather than
        // half-filled.
        document.DeleteContents();
        ReportSaveLoadError(pathName, error, false);
        return false;
    }
    document.SetModifiedFlag(false);
    return true;
}

bool CMySingleDocTemplate::OnSaveDocument(const std::string& pathName) {
    CKLTDoc& document = *m_pOnlyDoc;
    std::error_code error;
    bool notAFile = false;
    // A target that is not a regular file comes back through notAFile and gets its own message.
    if (!document.SaveToFile(pathName, error, &notAFile)) {
        if (notAFile) {
            // A device or FIFO is never replaced by a file, as it is never opened as one.
            klt::AfxMessageBox(Format1(res::IDS_NOT_A_FILE, DisplayPath(pathName)),
                               klt::MsgIcon::Exclamation);
        } else {
            ReportSaveLoadError(pathName, error, true);
        }
        return false;
    }
    // After a successful save the document counts as unmodified and the frame's recovery copy is
    // discarded.
    document.SetModifiedFlag(false);
    m_pFrame->Recovery().Discard();
    return true;
}

// Chooses the message from error.value() taken as an errno value, whatever the error's category: a
// missing path, denied access, a full disk or quota get their own text; any other value, zero
// included, gets the plain failed-to-open or failed-to-save text.
void CMySingleDocTemplate::ReportSaveLoadError(const std::string& pathName, std::error_code error,
                                               bool saving) {
    const QString file = DisplayPath(pathName);
    QString text;
    switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
        text = Format1(res::AFX_IDP_FILE_NOT_FOUND, file);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        text = Format1(res::AFX_IDP_FILE_ACCESS_DENIED, file);
        break;
    case ENOSPC:
    case EDQUOT:
        text = Format1(res::AFX_IDP_FILE_DISKFULL, file);
        break;
    // These name-shaped errors mean an invalid file name when saving, but a plain failure to open
    // when reading.
    case EISDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        text = QString::fromUtf8(res::LoadString(saving ? res::AFX_IDP_INVALID_FILENAME
                                                        : res::AFX_IDP_FAILED_TO_OPEN_DOC));
        break;
    default:
        text = QString::fromUtf8(res::LoadString(saving ? res::AFX_IDP_FAILED_TO_SAVE_DOC
                                                        : res::AFX_IDP_FAILED_TO_OPEN_DOC));
        break;
    }
    klt::AfxMessageBox(text, klt::MsgIcon::Exclamation);
}
