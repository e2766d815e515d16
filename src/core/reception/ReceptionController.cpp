#include "core/reception/ReceptionController.h"

#include "core/document/KLTDoc.h"
#include "core/reception/ChunkText.h"
#include "core/res/Strings.h"
#include "core/text/Cp932.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace {

constexpr std::string_view MARKER = "****";

// A device this user may not use, or one that is not plugged in, needs other advice than
// closing other programs.
unsigned OpenFailureMessage(SerialOpenError error) {
    switch (error) {
    case SerialOpenError::PermissionDenied:
        return res::IDS_PORT_PERMISSION_DENIED;
    case SerialOpenError::Missing:
        return res::IDS_PORT_NOT_CONNECTED;
    default:
        return res::IDS_PORT_OPEN_FAILED;
    }
}

std::thread StartPlainThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace

const CReceptionController::StateRow CReceptionController::s_stateTable[4] = {
    {&CReceptionController::EnterStartup, &CReceptionController::LeaveStartup,
     &CReceptionController::StateNoOp, &CReceptionController::OnTimerStartup},
    {&CReceptionController::EnterWaitMarker, &CReceptionController::LeaveWaitMarker,
     &CReceptionController::OnDataWaitMarker, &CReceptionController::OnTimerWaitMarker},
    {&CReceptionController::EnterReceiving, &CReceptionController::LeaveReceiving,
     &CReceptionController::OnDataReceiving, &CReceptionController::OnTimerReceiving},
    {&CReceptionController::EnterReady, &CReceptionController::StateNoOp,
     &CReceptionController::StateNoOp, &CReceptionController::StateNoOp},
};

CReceptionController::CReceptionController(IReceptionClock& clock, IReceptionSink& sink,
                                           CKLTDoc& doc, Timings timings, ThreadStarter startThread,
                                           CComAPI::DeviceOpener openDevice)
    : m_clock(clock), m_sink(sink), m_doc(doc), m_timings(timings),
      m_startThread(startThread ? std::move(startThread) : ThreadStarter(StartPlainThread)),
      m_com(openDevice) {}

CReceptionController::~CReceptionController() {
    StopReader();
}

void CReceptionController::Start() {
    m_nState = STATE_STARTUP;
    LeaveStartup();
    EnterStartup();
}

void CReceptionController::Shutdown() {
    m_bShutDown = true;
    // The reader goes before the port it reads, and the port is closed properly.
    StopReader();
    m_com.ClosePort();
    for (unsigned id = TIMER_STARTUP; id <= TIMER_VIEW_REFRESH; ++id) {
        m_clock.KillTimer(id);
    }
}

void CReceptionController::SetPortName(std::string_view portName) {
    std::fill(std::begin(m_szPortName), std::end(m_szPortName), '\0');
    portName.copy(m_szPortName, std::min(portName.size(), PORT_NAME_SIZE - 1));
}

void CReceptionController::ChangeState(int nState) {
    // Called through a row reference: GCC's bounds check misreads a member call on an
    // indexed array element.
    const StateRow& leaving = s_stateTable[m_nState];
    (this->*leaving.leave)();
    m_nState = nState;
    const StateRow& entering = s_stateTable[m_nState];
    (this->*entering.enter)();
}

void CReceptionController::OnTimer(unsigned nIDEvent) {
    if (m_bShutDown) {
        return;
    }
    const StateRow& row = s_stateTable[m_nState];
    (this->*row.onTimer)(nIDEvent);
}

void CReceptionController::OnRxData(std::string_view text) {
    if (m_bShutDown) {
        return;
    }
    const StateRow& row = s_stateTable[m_nState];
    (this->*row.onData)(text);
}

void CReceptionController::ApplyFlags() {
    m_sink.ApplyFlags(m_flags);
}

void CReceptionController::OnReceiveStart() {
    if (m_szPortName[0] == '\0') {
        m_sink.ShowMessage(res::IDS_NO_PORT_CHOSEN, ReceptionIcon::Stop);
        return;
    }
    if (!m_sink.SaveModified()) {
        return;
    }
    ChangeState(STATE_WAIT_MARKER);
}

void CReceptionController::OnReceiveStop() {
    const int state = m_nState;
    ChangeState(STATE_READY);
    if (state == STATE_WAIT_MARKER) {
        m_sink.OnReceptionEvent(ReceptionEvent::Cancelled);
    } else if (state == STATE_RECEIVING) {
        m_sink.OnReceptionEvent(ReceptionEvent::Stopped);
    }
}

void CReceptionController::EndReception(ReceptionEvent event) {
    ChangeState(ReturnState());
    m_sink.OnReceptionEvent(event);
}

void CReceptionController::AppendToDocument(std::string_view text) {
    m_doc.AppendText(text);
    m_nReceivedBytes += text.size();
}

void CReceptionController::OnPortSettings() {
    if (m_sink.ChoosePort(m_szPortName)) {
        m_sink.ShowPortName(m_szPortName);
    }
}

void CReceptionController::EnterStartup() {
    m_flags &= ~(FLAG_VISIBLE | FLAG_ENABLED);
    ApplyFlags();
    m_clock.SetTimer(TIMER_STARTUP, m_timings.startupMs);
}

void CReceptionController::LeaveStartup() {
    m_clock.KillTimer(TIMER_STARTUP);
}

void CReceptionController::OnTimerStartup(unsigned id) {
    if (id != TIMER_STARTUP) {
        return;
    }
    m_clock.KillTimer(TIMER_STARTUP);
    m_bShownOnce = true;
    ChangeState(STATE_READY);
}

void CReceptionController::EnterWaitMarker() {
    if (m_flags & FLAG_VISIBLE) {
        m_flags &= ~FLAG_ENABLED;
    } else {
        m_flags &= ~(FLAG_VISIBLE | FLAG_ENABLED);
    }
    ApplyFlags();
    // The port is opened from the event loop, after the command has returned, so the
    // blanked window is painted before the wait dialog comes up.
    m_clock.SetTimer(TIMER_OPEN_PORT, m_timings.openPortMs);
    m_strMarkerText.clear();
    m_nMarkerTextReceived = 0;
    m_bMarkerFound = false;
    ++m_nReception; // what earlier receptions' readers still hand over is dropped
    m_sink.ClearView();
    m_doc.ClearHistory();
    m_nReceivedBytes = 0;
    m_sink.InvalidateView();
}

void CReceptionController::LeaveWaitMarker() {
    m_clock.KillTimer(TIMER_OPEN_PORT);
    m_clock.KillTimer(TIMER_MARKER_TIMEOUT);
}

void CReceptionController::OnDataWaitMarker(std::string_view text) {
    m_nMarkerTextReceived += text.size();
    // Text delivered between the marker and the change of state is the history's already.
    if (m_bMarkerFound) {
        m_strMarkerText += text;
        return;
    }
    if (!m_bMarkerWindowSlides && m_strMarkerText.size() + text.size() > MARKER_TEXT_LIMIT) {
        return;
    }
    m_strMarkerText += text;
    // Searched over everything so far, so a marker split across chunks is found too.
    const std::size_t found = cp932::Find(m_strMarkerText, MARKER);
    if (m_bMarkerWindowSlides) {
        KeepMarkerWindow(found);
    }
    if (found != std::string_view::npos) {
        m_bMarkerFound = true;
        m_sink.EndWaitDialog(1);
    }
}

void CReceptionController::KeepMarkerWindow(std::size_t found) {
    // The last MARKER_TEXT_LIMIT bytes up to the marker's end (or the text's, until it has
    // come), from the first line that begins in them where there is one, so that neither
    // a half line nor a half character starts the history.
    const std::size_t size = m_strMarkerText.size();
    const std::size_t end = found == std::string_view::npos ? size : found + MARKER.size();
    if (end <= MARKER_TEXT_LIMIT) {
        return;
    }
    std::size_t cut = end - MARKER_TEXT_LIMIT;
    if (m_strMarkerText[cut - 1] != '\n') {
        const std::size_t newline = m_strMarkerText.find('\n', cut);
        const std::size_t lastStart = found == std::string_view::npos ? size : found;
        if (newline != std::string::npos && newline + 1 <= lastStart) {
            cut = newline + 1;
        }
    }
    m_strMarkerText.erase(0, cut);
}

void CReceptionController::SetMarkerWindowSlides(bool slides) {
    m_bMarkerWindowSlides = slides;
}

void CReceptionController::DropMarkerText() {
    if (!m_bMarkerFound) {
        m_strMarkerText.clear();
    }
}

void CReceptionController::OnTimerWaitMarker(unsigned id) {
    if (id == TIMER_OPEN_PORT) {
        m_clock.KillTimer(TIMER_OPEN_PORT);
        if (!m_com.IsOpen() && !m_com.OpenAndDrain(m_szPortName)) {
            m_openError = m_com.LastOpenError();
            m_sink.ShowMessage(OpenFailureMessage(m_openError), ReceptionIcon::Stop);
            EndReception(m_openError == SerialOpenError::Missing ? ReceptionEvent::PortNotConnected
                                                                 : ReceptionEvent::OpenRefused);
            return;
        }
        m_openError = SerialOpenError::None;
        m_nReaderTimerId = TIMER_MARKER_TIMEOUT;
        m_nReaderPeriod = m_timings.markerTimeoutMs;
        m_bRearmOnData = false;
        m_waitEnd = ReceptionEvent::TimedOut;
        if (!StartReader()) {
            m_openError = SerialOpenError::Other;
            m_sink.ShowMessage(res::IDS_PORT_OPEN_FAILED, ReceptionIcon::Stop);
            m_com.ClosePort();
            EndReception(ReceptionEvent::OpenRefused);
            return;
        }
        // The dialog's event loop runs the marker search and the time-out below.
        const int result = m_sink.RunWaitDialog();
        if (m_bShutDown || m_nState != STATE_WAIT_MARKER) {
            return;
        }
        if (result == 1) {
            ChangeState(STATE_RECEIVING);
            return;
        }
        StopReader();
        m_com.ClosePort();
        EndReception(result == 2 ? ReceptionEvent::Cancelled : m_waitEnd);
        return;
    }
    if (id == TIMER_MARKER_TIMEOUT) {
        m_clock.KillTimer(TIMER_MARKER_TIMEOUT);
        m_waitEnd = ReceptionEvent::TimedOut;
        StopReader();
        // Shown over the wait dialog, which ends only after the user has read it.
        m_sink.ShowMessage(res::IDS_RECEIVE_TIMEOUT, ReceptionIcon::Stop);
        m_sink.EndWaitDialog(0);
    }
}

void CReceptionController::EnterReceiving() {
    m_flags = (m_flags & ~FLAG_ENABLED) | FLAG_VISIBLE;
    m_bShownOnce = true;
    ApplyFlags();
    m_sink.ShowPortName(m_szPortName);
    AppendToDocument(m_strMarkerText);
    m_clock.SetTimer(TIMER_VIEW_REFRESH, m_timings.viewRefreshMs);
    m_sink.OnReceptionEvent(ReceptionEvent::MarkerSeen);
    // The waiting phase's reader still runs; what it has handed over and not yet delivered
    // reaches the document in this state.
    StopReader();
    m_nReaderTimerId = TIMER_RX_SILENCE;
    m_nReaderPeriod = m_timings.rxSilenceMs;
    m_bRearmOnData = true;
    if (!StartReader()) {
        m_openError = SerialOpenError::Other;
        m_sink.ShowMessage(res::IDS_PORT_OPEN_FAILED, ReceptionIcon::Stop);
        EndReception(ReceptionEvent::OpenRefused);
    }
}

void CReceptionController::LeaveReceiving() {
    m_clock.KillTimer(TIMER_RX_SILENCE);
    m_clock.KillTimer(TIMER_VIEW_REFRESH);
}

void CReceptionController::OnDataReceiving(std::string_view text) {
    AppendToDocument(text);
}

void CReceptionController::OnTimerReceiving(unsigned id) {
    if (id == TIMER_RX_SILENCE) {
        StopReader();
        m_clock.KillTimer(TIMER_RX_SILENCE);
        // The timer says that no input was handed over for a second, not that none arrived:
        // after a pause of the whole process (a loaded machine, a suspended laptop, Ctrl+Z)
        // it fires before the reader has taken what waits in the driver, which closing the
        // port would throw away. Anything still on its way means the line was not silent.
        if (TakePendingInput()) {
            if (!StartReader()) {
                m_openError = SerialOpenError::Other;
                m_sink.ShowMessage(res::IDS_PORT_OPEN_FAILED, ReceptionIcon::Stop);
                EndReception(ReceptionEvent::OpenRefused);
            }
            return;
        }
        // Still receiving behind the message: delivered text is appended, the view follows.
        m_sink.ShowMessage(res::IDS_RECEIVE_FINISHED, ReceptionIcon::Information);
        if (!m_bShutDown && m_nState == STATE_RECEIVING) {
            EndReception(ReceptionEvent::Finished);
        }
        return;
    }
    if (id == TIMER_VIEW_REFRESH) {
        m_sink.FollowTheEnd();
    }
}

void CReceptionController::EnterReady() {
    StopReader();
    m_com.ClosePort();
    m_flags |= FLAG_VISIBLE | FLAG_ENABLED;
    ApplyFlags();
    m_sink.InvalidateView();
}

bool CReceptionController::StartReader() {
    StopReader(); // never two readers
    const std::uint64_t reception = m_nReception;
    const std::uint64_t reader = ++m_nReader;
    m_bReaderRunning = true;
    try {
        m_readerThread =
            m_startThread([this, reception, reader] { ReaderThreadProc(reception, reader); });
    } catch (const std::system_error&) {
        m_readerThread = std::thread();
    }
    if (!m_readerThread.joinable()) {
        m_bReaderRunning = false;
        return false;
    }
    m_clock.SetTimer(m_nReaderTimerId, m_nReaderPeriod);
    return true;
}

void CReceptionController::StopReader() {
    if (!m_readerThread.joinable()) {
        m_bReaderRunning = false;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_readerWakeLock);
        m_bReaderRunning = false;
    }
    m_readerWake.notify_all();
    m_com.CancelWait();
    // Until it has really ended: no late read may reach a port about to be closed.
    m_readerThread.join();
}

void CReceptionController::ReaderThreadProc(std::uint64_t reception, std::uint64_t reader) {
    const auto poll = std::chrono::milliseconds(m_timings.readerPollMs);
    std::uint8_t chunk[CComAPI::DECODED_BUFFER_SIZE];
    std::size_t length = 0; // decoded bytes in chunk
    std::size_t offset = 0; // of which handed over
    bool lineLost = false;
    bool inputSeen = false; // the last read delivered bytes, so more may be on their way
    while (m_bReaderRunning.load()) {
        // A quiet line costs nothing: the reader sleeps until input arrives (or the line is
        // lost, or it is stopped) instead of polling. After that it reads every 100 ms while
        // input comes, so a reception still arrives in chunks of up to 100 ms.
        if (!inputSeen && offset == length &&
            m_com.WaitForInput(READER_IDLE_WAIT_MS) == SerialWait::Cancelled) {
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(m_readerWakeLock);
            m_readerWake.wait_for(lock, poll, [this] { return !m_bReaderRunning.load(); });
        }
        if (!m_bReaderRunning.load()) {
            break;
        }
        bool received = false;
        // Until the bytes held back are handed over, the port is not read: the driver keeps
        // what arrives meanwhile.
        if (offset == length) {
            std::size_t decoded = 0;
            const int result = m_com.ReadAndDecode(chunk, decoded);
            if (result == CComAPI::READ_LINE_LOST) {
                lineLost = true;
                break;
            }
            inputSeen = result == 1;
            if (result != 1) {
                continue;
            }
            received = true;
            length = RemoveZeroBytes(chunk, decoded);
            offset = 0;
        }
        const std::size_t room =
            MAX_BYTES_IN_FLIGHT - std::min(MAX_BYTES_IN_FLIGHT, m_nBytesInFlight.load());
        const std::size_t taken = std::min(room, length - offset);
        // Also a read that decoded to nothing is handed over: it is input all the same.
        if (received || taken != 0) {
            HandOver(reception, reader,
                     std::string(reinterpret_cast<const char*>(chunk) + offset, taken), received,
                     received ? RawOfLastRead() : std::string());
            offset += taken;
        }
    }
    // What was held back goes too, so nothing read from the port is lost.
    if (offset < length) {
        HandOver(reception, reader,
                 std::string(reinterpret_cast<const char*>(chunk) + offset, length - offset),
                 false);
    }
    // Nothing more will arrive; said after the last chunk, so that it is all kept.
    if (lineLost) {
        m_sink.PostToUiThread([this, reception, reader] { OnLineLost(reception, reader); });
    }
}

void CReceptionController::HandOver(std::uint64_t reception, std::uint64_t reader, std::string text,
                                    bool received, std::string raw) {
    m_nBytesInFlight += text.size();
    ++m_nChunksInFlight;
    m_sink.PostToUiThread(
        [this, reception, reader, received, text = std::move(text), raw = std::move(raw)] {
            OnReaderChunk(reception, reader, text, received, raw);
        });
}

std::string CReceptionController::RawOfLastRead() const {
    return m_rawObserver ? std::string(m_com.LastRawRead()) : std::string();
}

bool CReceptionController::TakePendingInput() {
    bool pending = m_nChunksInFlight.load() != 0;
    std::uint8_t chunk[CComAPI::DECODED_BUFFER_SIZE];
    std::size_t decoded = 0;
    if (m_com.ReadAndDecode(chunk, decoded) == 1) {
        // Handed over like the reader's chunks, so it reaches the document after them.
        const std::size_t length = RemoveZeroBytes(chunk, decoded);
        HandOver(m_nReception, m_nReader, std::string(reinterpret_cast<const char*>(chunk), length),
                 true, RawOfLastRead());
        pending = true;
    }
    return pending;
}

void CReceptionController::OnLineLost(std::uint64_t reception, std::uint64_t reader) {
    if (m_bShutDown || reception != m_nReception || reader != m_nReader ||
        (m_nState != STATE_WAIT_MARKER && m_nState != STATE_RECEIVING)) {
        return;
    }
    const int state = m_nState;
    StopReader();
    m_clock.KillTimer(m_nReaderTimerId);
    // Closed before the message, so the adapter can be plugged in again while it is up.
    m_com.ClosePort();
    // While waiting for the marker nothing has been received, so nothing is kept either.
    m_sink.ShowMessage(state == STATE_WAIT_MARKER ? res::IDS_CONNECTION_LOST_WAITING
                                                  : res::IDS_CONNECTION_LOST,
                       ReceptionIcon::Stop);
    if (m_bShutDown || m_nState != state) {
        return;
    }
    if (state == STATE_WAIT_MARKER) {
        m_waitEnd = ReceptionEvent::LineLost;
        m_sink.EndWaitDialog(0); // the wait ends as a time-out does, back to READY
    } else {
        EndReception(ReceptionEvent::LineLost);
    }
}

void CReceptionController::OnReaderChunk(std::uint64_t reception, std::uint64_t reader,
                                         std::string_view text, bool received,
                                         std::string_view raw) {
    m_nBytesInFlight -= text.size();
    --m_nChunksInFlight;
    // Every byte read is seen, also of a reception that has ended: it came from the port.
    if (!raw.empty() && m_rawObserver && !m_bShutDown) {
        m_rawObserver(raw);
    }
    if (reception != m_nReception) {
        return;
    }
    // Input keeps the running reader's timer from expiring (the silence while receiving).
    if (received && m_bRearmOnData && reader == m_nReader && m_bReaderRunning.load() &&
        !m_bShutDown) {
        m_clock.SetTimer(m_nReaderTimerId, m_nReaderPeriod);
    }
    OnRxData(text);
}
