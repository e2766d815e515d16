/*
 * Drives the recovery file from the course of a reception. ReceptionBegins starts the shell timer,
 * each tick and the reception's end write the history, saving or giving it up removes the file,
 * and OfferAtStart reads it back. m_bKeeping makes repeated begins and ends do nothing.
 */
#include "core/app/RecoveryKeeper.h"

#include "core/app/AppShell.h"
#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"

namespace kltapp {

CRecoveryKeeper::CRecoveryKeeper(CKLTDoc& document, IAppShell& shell,
                                 const RecoverySettings& settings)
    : m_document(document), m_shell(shell), m_file(settings.folder),
      m_nPeriodMs(settings.periodMs) {}

void CRecoveryKeeper::ReceptionBegins() {
    if (!m_bKeeping) {
        m_bKeeping = true;
        m_shell.SetTimer(TIMER_RECOVERY, m_nPeriodMs);
    }
}

void CRecoveryKeeper::ReceptionEnds() {
    if (m_bKeeping) {
        m_bKeeping = false;
        m_shell.KillTimer(TIMER_RECOVERY);
        WriteNow();
    }
}

void CRecoveryKeeper::WriteNow() {
    // An unmodified or empty history needs no copy; the error is dropped, so a failed write waits
    // for the next tick or end.
    if (m_document.IsModified() && m_document.GetLineCount() > 0) {
        std::error_code ignored;
        m_file.Write(m_document, ignored);
    }
}

void CRecoveryKeeper::Discard() {
    m_file.Remove();
}

bool CRecoveryKeeper::OfferAtStart() {
    if (!m_file.Exists()) {
        return false;
    }
    const Answer answer =
        m_shell.ShowMessage(res::IDS_RECOVER_HISTORY, MsgIcon::Question, MsgButtons::YesNo);
    // An answer of None, when the app was told to end, keeps the file for the next start.
    if (answer != Answer::Yes) {
        if (answer == Answer::No) {
            m_file.Remove();
        }
        return false;
    }
    std::error_code error;
    if (!m_file.Load(m_document, error)) {
        // Left in place: the user may look for it by hand.
        return false;
    }
    // Marked modified so that closing asks to save it.
    m_document.SetModifiedFlag(true);
    return true;
}

} // namespace kltapp
