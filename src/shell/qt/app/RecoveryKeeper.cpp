/*
 * Ties the document to its recovery file. A QTimer with the configured period calls WriteNow(true)
 * while a reception runs, and ReceptionEnds stops it and writes once more without messages.
 * Discard removes the file, and OfferAtStart asks at start whether to load a file left behind.
 * Writes happen only for a modified, non-empty history, and a failed periodic write is shown at
 * most once per keeper.
 */
#include "shell/qt/app/RecoveryKeeper.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/framework/MessageBox.h"

CRecoveryKeeper::CRecoveryKeeper(CKLTDoc& document, const RecoverySettings& settings)
    : m_document(document), m_file(settings.folder) {
    m_timer.setObjectName(QStringLiteral("recoveryTimer"));
    m_timer.setInterval(settings.periodMs);
    // The periodic write is the one allowed to report a failure.
    connect(&m_timer, &QTimer::timeout, this, [this] { WriteNow(true); });
}

void CRecoveryKeeper::ReceptionBegins() {
    // A repeated begin does not restart the period.
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void CRecoveryKeeper::ReceptionEnds() {
    // The final write runs only when a reception was running; an end without a begin does nothing.
    if (m_timer.isActive()) {
        m_timer.stop();
        WriteNow();
    }
}

void CRecoveryKeeper::WriteNow(bool tellIfNotKept) {
    std::error_code error;
    // Short-circuit: Write is tried only for a modified history with lines, and the message comes
    // only when it fails, reporting is asked for, and nothing was shown before.
    if (m_document.IsModified() && m_document.GetLineCount() > 0 &&
        !m_file.Write(m_document, error) && tellIfNotKept && !m_bToldNotKept) {
        m_bToldNotKept = true;
        klt::AfxMessageBox(QString::fromStdString(m_file.ProblemMessage(error)),
                           klt::MsgIcon::Exclamation);
    }
}

void CRecoveryKeeper::Discard() {
    m_file.Remove();
}

bool CRecoveryKeeper::OfferAtStart() {
    // Stale temporaries are removed even when there is no file to offer.
    m_file.RemoveStaleTemporaries();
    if (!m_file.Exists()) {
        return false;
    }
    const int answer = klt::AfxMessageBox(res::IDS_RECOVER_HISTORY, klt::MsgIcon::Question,
                                          klt::MsgButtons::YesNo);
    if (answer != klt::IDYES) {
        // Only a plain no gives it up; a question ended otherwise (the app told to end
        // meanwhile) keeps it for the next start.
        if (answer == klt::IDNO) {
            m_file.Remove();
        }
        return false;
    }
    std::error_code error;
    if (!m_file.Load(m_document, error)) {
        // Left in place: the user may look for it by hand.
        return false;
    }
    // Marked modified so it counts as unsaved text, which WriteNow needs in order to keep writing
    // it.
    m_document.SetModifiedFlag(true);
    return true;
}
