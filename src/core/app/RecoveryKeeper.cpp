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

void CRecoveryKeeper::WriteNow(bool tellIfNotKept) {
    std::error_code error;
    if (m_document.IsModified() && m_document.GetLineCount() > 0 &&
        !m_file.Write(m_document, error) && tellIfNotKept && !m_bToldNotKept) {
        m_bToldNotKept = true;
        m_shell.ShowMessage(res::IDS_RECOVERY_NOT_KEPT, MsgIcon::Exclamation, MsgButtons::Ok,
                            m_file.Place(), CRecoveryFile::ProblemReason(error));
    }
}

void CRecoveryKeeper::Discard() {
    m_file.Remove();
}

bool CRecoveryKeeper::OfferAtStart() {
    m_file.RemoveStaleTemporaries();
    if (!m_file.Exists()) {
        return false;
    }
    const Answer answer =
        m_shell.ShowMessage(res::IDS_RECOVER_HISTORY, MsgIcon::Question, MsgButtons::YesNo);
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
    m_document.SetModifiedFlag(true);
    return true;
}

} // namespace kltapp
