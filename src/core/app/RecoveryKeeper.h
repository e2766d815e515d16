#pragma once

#include "core/document/RecoveryFile.h"

#include <string>

class CKLTDoc;

namespace kltapp {

class IAppShell;

// Where the recovery file lives and how often it is written during a reception.
struct RecoverySettings {
    std::string folder = CRecoveryFile::DefaultFolder();
    unsigned periodMs = 10000;
};

// Keeps the history of a reception in the recovery file until the user has saved it or given
// it up: written every period while a reception runs and the history is modified, once more
// when the reception ends, removed when the history is saved or discarded.
class CRecoveryKeeper {
public:
    // The shell's timer this keeper runs on (the reception controller's are 1 to 5).
    static constexpr unsigned TIMER_RECOVERY = 6;

    CRecoveryKeeper(CKLTDoc& document, IAppShell& shell, const RecoverySettings& settings);

    void ReceptionBegins();
    void ReceptionEnds();
    void OnTimer() { WriteNow(); }

    // Writes the history now if it holds unsaved text; a write that fails is tried again at
    // the next occasion (the user is told nothing: the history itself is still on screen).
    void WriteNow();

    // The history was saved, or the user gave it up.
    void Discard();

    // At start, when a recovery file is there: asks whether to open it. Yes puts its history
    // into the document as a modified untitled one; No removes the file; a question that
    // ended otherwise keeps it for the next start. True when the document now holds the
    // recovered history.
    bool OfferAtStart();

    const CRecoveryFile& File() const { return m_file; }
    bool IsKeeping() const { return m_bKeeping; }

private:
    CKLTDoc& m_document;
    IAppShell& m_shell;
    CRecoveryFile m_file;
    unsigned m_nPeriodMs;
    bool m_bKeeping = false;
};

} // namespace kltapp
