/*
 * Wires the application core together: CSession holds the document, the file flows, the recovery
 * keeper and the reception controller, and routes the shell's commands and timers to them. The
 * controller calls back through CReceptionLink, which forwards to the shell. On each change of
 * flags it also starts or ends recovery keeping and retries waiting opens. Files handed over queue
 * in m_pendingOpens and open only while no dialog is up and the open command is enabled.
 */
#include "core/app/Session.h"

#include "core/app/AppShell.h"
#include "core/res/Commands.h"
#include "core/res/Strings.h"
#include "core/text/Cp932Utf8.h"

namespace kltapp {

CSession::CSession(IAppShell& shell, SessionSettings settings)
    : m_shell(shell), m_recovery(m_document, shell, settings.recovery),
      m_flows(m_document, shell, m_recovery), m_link(*this),
      m_listPorts(std::move(settings.listPorts)),
      m_controller(m_link, m_link, settings.timings, std::move(settings.startThread),
                   std::move(settings.openDevice)) {}

CSession::~CSession() {
    // Shutdown runs in the body, before any member is destroyed, so the reception has stopped
    // before the document and link go.
    m_controller.Shutdown();
}

bool CSession::Start() {
    if (!m_flows.NewDocument()) {
        return false;
    }
    // STATE_STARTUP: hidden, everything withheld; ready (and shown) a moment later.
    m_controller.Start();
    return true;
}

bool CSession::StartUp(const std::string& file) {
    if (m_recovery.OfferAtStart()) {
        m_flows.UpdateTitle();
        m_shell.ResetView();
    }
    // A termination request during the recovery question has set m_nExitCode; start-up then stops
    // rather than open a file.
    if (m_nExitCode != 0) {
        return false;
    }
    if (!file.empty()) {
        OpenWhenReady(file);
    }
    return true;
}

bool CSession::IsCommandEnabled(unsigned id) const {
    const res::Command* command = res::FindCommand(id);
    if (!command) {
        return false;
    }
    // The command's enabling rule picks which answer of the controller counts; an id without a
    // command is disabled.
    switch (command->enabling) {
    case res::Enabling::WhileIdle:
        return m_controller.OnUpdateReadyCommand();
    case res::Enabling::WhileReceiving:
        return m_controller.OnUpdateReceiveStop();
    case res::Enabling::Always:
        break;
    }
    return true;
}

void CSession::OnCommand(unsigned id) {
    if (!IsCommandEnabled(id)) {
        return;
    }
    // Only the file and reception commands are the core's; every other enabled id goes to the
    // shell.
    switch (id) {
    case res::ID_FILE_OPEN:
        m_flows.OnFileOpen();
        break;
    case res::ID_FILE_SAVE_AS:
        m_flows.OnFileSaveAs();
        break;
    case res::ID_RECEIVE_START:
        m_controller.OnReceiveStart();
        break;
    case res::ID_RECEIVE_STOP:
        m_controller.OnReceiveStop();
        break;
    case res::ID_PORT_SETTINGS:
        m_controller.OnPortSettings();
        break;
    default:
        m_shell.RunShellCommand(id);
        break;
    }
}

void CSession::OnTimer(unsigned id) {
    switch (id) {
    case CRecoveryKeeper::TIMER_RECOVERY:
        m_recovery.OnTimer();
        break;
    case TIMER_OPEN_PENDING:
        // The retry timer is used once: killed at once, and OpenPending sets it again while a
        // dialog is still up.
        m_shell.KillTimer(TIMER_OPEN_PENDING);
        OpenPending();
        break;
    default:
        m_controller.OnTimer(id);
        break;
    }
}

void CSession::OpenWhenReady(const std::string& path) {
    m_pendingOpens.push_back(path);
    // Not from inside the caller (a socket's signal): the open may ask questions.
    m_shell.PostToUiThread([this] { OpenPending(); });
}

void CSession::OpenPending() {
    // An open asks questions, and a task posted meanwhile would otherwise start a second loop
    // inside the first; the flag refuses that.
    if (m_bOpeningPending || m_pendingOpens.empty()) {
        return;
    }
    if (m_shell.IsDialogUp()) {
        // A dialog is up (About, the port list): the open waits until it has been closed,
        // as a command or a drop would.
        m_shell.SetTimer(TIMER_OPEN_PENDING, OPEN_PENDING_RETRY_MS);
        return;
    }
    m_bOpeningPending = true;
    // Stops once opening is disabled, for instance by a reception starting; the rest stay queued,
    // and ApplyFlags posts OpenPending again when the enabled flag returns.
    while (!m_pendingOpens.empty() && IsCommandEnabled(res::ID_FILE_OPEN)) {
        const std::string path = m_pendingOpens.front();
        m_pendingOpens.pop_front();
        m_flows.OpenFile(path);
    }
    m_bOpeningPending = false;
}

bool CSession::AcceptsFiles() const {
    // The same flag ApplyFlags passes to AcceptFiles.
    return (m_controller.GetFlags() & CReceptionController::FLAG_ENABLED) != 0;
}

void CSession::OpenDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        m_flows.OpenFile(path);
    }
}

bool CSession::QueryClose() {
    if (!m_flows.SaveModified()) {
        return false;
    }
    // The reader goes before anything it touches, and the port is closed properly.
    m_controller.Shutdown();
    return true;
}

void CSession::OnTerminationRequest(int signalNumber) {
    if (m_nExitCode != 0) {
        return;
    }
    // 128 plus the signal number, as shells report an end by a signal; once set, later requests
    // are ignored.
    m_nExitCode = 128 + signalNumber;
    // The reception stops first; ending keeping writes the history if a reception was kept, and
    // WriteNow writes it once more when none was.
    m_controller.Shutdown();
    m_recovery.ReceptionEnds();
    m_recovery.WriteNow();
    m_shell.Quit(m_nExitCode);
}

// The reception controller's calls.

void CSession::CReceptionLink::SetTimer(unsigned id, unsigned periodMs) {
    m_session.m_shell.SetTimer(id, periodMs);
}

void CSession::CReceptionLink::KillTimer(unsigned id) {
    m_session.m_shell.KillTimer(id);
}

void CSession::CReceptionLink::PostToUiThread(std::function<void()> task) {
    m_session.m_shell.PostToUiThread(std::move(task));
}

void CSession::CReceptionLink::ApplyFlags(unsigned flags) {
    IAppShell& shell = m_session.m_shell;
    shell.ShowWindow((flags & CReceptionController::FLAG_VISIBLE) != 0);
    shell.AcceptFiles((flags & CReceptionController::FLAG_ENABLED) != 0);
    shell.UpdateCommands();
    // A reception's history is kept for recovery from its start until it is saved.
    const int state = m_session.m_controller.GetState();
    // Waiting for the marker already counts as a reception, so the timer runs from then; every
    // other state ends keeping, with one last write if it was keeping.
    if (state == CReceptionController::STATE_WAIT_MARKER ||
        state == CReceptionController::STATE_RECEIVING) {
        m_session.m_recovery.ReceptionBegins();
    } else {
        m_session.m_recovery.ReceptionEnds();
    }
    // Files handed over meanwhile open once the open command is enabled again.
    if ((flags & CReceptionController::FLAG_ENABLED) && !m_session.m_pendingOpens.empty()) {
        // Posted, not called, so the open runs after the flag change has been fully applied.
        shell.PostToUiThread([session = &m_session] { session->OpenPending(); });
    }
}

void CSession::CReceptionLink::ShowPortName(const char* portName) {
    m_session.m_shell.SetPaneText(1, cp932::ToUtf8(portName));
}

bool CSession::CReceptionLink::SaveModified() {
    return m_session.m_flows.SaveModified();
}

void CSession::CReceptionLink::ClearHistory() {
    m_session.m_document.ClearHistory();
    // Reset with the history so that the next FollowTheEnd reports new lines.
    m_session.m_nLinesAtRefresh = 0;
}

void CSession::CReceptionLink::AppendText(std::string_view text) {
    m_session.m_document.AppendText(text);
}

void CSession::CReceptionLink::ClearView() {
    m_session.m_shell.ClearView();
}

void CSession::CReceptionLink::InvalidateView() {
    m_session.m_shell.InvalidateView(false);
}

void CSession::CReceptionLink::FollowTheEnd() {
    const std::size_t lines = m_session.m_document.GetLineCount();
    // Example: 120 lines at the last call and 120 now give newLines false, so a view already at
    // the end needs no paint.
    const bool newLines = lines != m_session.m_nLinesAtRefresh;
    m_session.m_nLinesAtRefresh = lines;
    m_session.m_shell.FollowTheEnd(newLines);
}

void CSession::CReceptionLink::ShowMessage(unsigned stringId, ReceptionIcon icon) {
    // Any icon but Stop shows as Information; reception messages only ever have Ok.
    m_session.m_shell.ShowMessage(
        stringId, icon == ReceptionIcon::Stop ? MsgIcon::Stop : MsgIcon::Information,
        MsgButtons::Ok);
}

bool CSession::CReceptionLink::ChoosePort(char* portName) {
    std::vector<EnumeratedPort> ports = m_session.m_listPorts();
    for (EnumeratedPort& port : ports) {
        // The lister gives UTF-8 names; the dialog wants CP932, as IAppShell::ChoosePort states.
        port.friendlyName = cp932::FromUtf8(port.friendlyName);
    }
    // Without a port to offer the dialog is not shown: the message says what to check.
    std::vector<COMPORT_ENTRY> table(MAX_COM_PORTS);
    if (FillPortTable(ports, table.data(), MAX_COM_PORTS) == 0) {
        m_session.m_shell.ShowMessage(res::IDS_NO_COM_PORT, MsgIcon::Stop, MsgButtons::Ok);
        return false;
    }
    return m_session.m_shell.ChoosePort(ports, portName);
}

int CSession::CReceptionLink::RunWaitDialog() {
    return m_session.m_shell.RunWaitDialog();
}

void CSession::CReceptionLink::EndWaitDialog(int result) {
    m_session.m_shell.EndWaitDialog(result);
}

} // namespace kltapp
