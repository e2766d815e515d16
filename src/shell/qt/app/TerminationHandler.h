#pragma once

#include <QObject>

#include <memory>

namespace kltapp {
class CSession;
class CTerminationWatch;
} // namespace kltapp

// Hands the system's requests to end (logout, shutdown, kill, Ctrl+C) to the session on the
// UI thread, which stops the reception, keeps a history not saved yet in the recovery file
// and quits with 128 + the signal's number.
class CTerminationHandler : public QObject {
public:
    explicit CTerminationHandler(kltapp::CSession& session);
    ~CTerminationHandler() override;

    // False when the requests could not be watched (they then end the process at once).
    bool IsWatching() const { return m_pWatch != nullptr; }

private:
    std::unique_ptr<kltapp::CTerminationWatch> m_pWatch;
};
