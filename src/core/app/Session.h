#pragma once

#include "core/app/DocumentFlows.h"
#include "core/app/RecoveryKeeper.h"
#include "core/document/KLTDoc.h"
#include "core/reception/ReceptionController.h"
#include "core/reception/SystemPorts.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kltapp {

class IAppShell;

struct SessionSettings {
    ReceptionTimings timings;                        // the reception controller's
    CReceptionController::ThreadStarter startThread; // empty: a plain std::thread
    RecoverySettings recovery;
    CComAPI::DeviceOpener openDevice = OpenSerialDevice;
    // The ports present (friendly names UTF-8, as the platform reports them).
    std::function<std::vector<EnumeratedPort>()> listPorts = EnumerateSystemPorts;
};

// The application: the one history document, the reception controller and the recovery
// keeper, and the rules that join them to one window: which command is enabled when, what
// a command does, the start-up, files handed over from outside, closing and the system's
// request to end. It drives its shell (IAppShell) and is driven by it.
class CSession {
public:
    // A file handed over waits this long before it asks again whether a dialog is gone.
    static constexpr unsigned TIMER_OPEN_PENDING = 7;
    static constexpr unsigned OPEN_PENDING_RETRY_MS = 200;

    // Nothing is shown until Start.
    explicit CSession(IAppShell& shell, SessionSettings settings = {});
    // Stops a reception still running (reader ended, port closed).
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // The new untitled history, the window hidden until the controller is ready. False when
    // the document could not be made (the user has been told).
    bool Start();
    // The rest of the start: offers an unsaved reception's history, then opens the file
    // named on the command line (empty: none) once the open command is enabled. False when
    // the system asked the app to end meanwhile (ExitCode says with what).
    bool StartUp(const std::string& file);

    // Commands by id, as the menu and the toolbar give them; a disabled one is ignored.
    bool IsCommandEnabled(unsigned id) const;
    void OnCommand(unsigned id);
    // The shell's timers.
    void OnTimer(unsigned id);

    // Files from outside: a later start's request, the command line. Opened like the open
    // command (save question first) as soon as that is enabled and no dialog is up.
    void OpenWhenReady(const std::string& path);
    // Whether files dropped on the window are taken now (only while idle); taken ones open
    // at once, in order.
    bool AcceptsFiles() const;
    void OpenDroppedFiles(const std::vector<std::string>& paths);

    // The window is to be closed (exit command, close box): false when the user cancelled
    // the save question. True: the reception has been stopped and the window may go.
    bool QueryClose();

    // The system asks the app to end (logout, kill): the reception stops, a history not
    // saved yet goes to the recovery file, and the shell quits with 128 + signalNumber.
    // Nothing is asked: nobody may be there to answer.
    void OnTerminationRequest(int signalNumber);
    // 128 + the signal once the system asked the app to end, else 0.
    int ExitCode() const { return m_nExitCode; }

    CKLTDoc& Document() { return m_document; }
    CDocumentFlows& Flows() { return m_flows; }
    CRecoveryKeeper& Recovery() { return m_recovery; }
    CReceptionController& Controller() { return m_controller; }
    const CReceptionController& Controller() const { return m_controller; }

private:
    // The reception controller's clock and sink, joined to the shell: the one place where
    // the controller's calls become the session's and the shell's.
    class CReceptionLink : public IReceptionClock, public IReceptionSink {
    public:
        explicit CReceptionLink(CSession& session) : m_session(session) {}
        void SetTimer(unsigned id, unsigned periodMs) override;
        void KillTimer(unsigned id) override;
        void PostToUiThread(std::function<void()> task) override;
        void ApplyFlags(unsigned flags) override;
        void ShowPortName(const char* portName) override;
        bool SaveModified() override;
        void ClearHistory() override;
        void AppendText(std::string_view text) override;
        void ClearView() override;
        void InvalidateView() override;
        void FollowTheEnd() override;
        void ShowMessage(unsigned stringId, ReceptionIcon icon) override;
        bool ChoosePort(char* portName) override;
        int RunWaitDialog() override;
        void EndWaitDialog(int result) override;

    private:
        CSession& m_session;
    };

    void OpenPending();

    IAppShell& m_shell;
    CKLTDoc m_document;
    CRecoveryKeeper m_recovery;
    CDocumentFlows m_flows;
    CReceptionLink m_link;
    std::deque<std::string> m_pendingOpens;
    bool m_bOpeningPending = false;
    // The document's line count at the last refresh that followed the end.
    std::size_t m_nLinesAtRefresh = 0;
    int m_nExitCode = 0;
    std::function<std::vector<EnumeratedPort>()> m_listPorts;
    // Last: it calls back into everything above until it is shut down.
    CReceptionController m_controller;
};

} // namespace kltapp
