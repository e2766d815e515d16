#include "shell/qt/app/TerminationHandler.h"

#include "core/app/Session.h"
#include "core/app/TerminationWatch.h"

#include <QMetaObject>

CTerminationHandler::CTerminationHandler(kltapp::CSession& session) {
    // The watch calls back on a thread of its own, and is joined before this object goes;
    // the work is queued to the UI thread, where a call still pending dies with this object.
    m_pWatch = kltapp::WatchTermination([this, &session](int signalNumber) {
        QMetaObject::invokeMethod(
            this, [&session, signalNumber] { session.OnTerminationRequest(signalNumber); },
            Qt::QueuedConnection);
    });
}

CTerminationHandler::~CTerminationHandler() = default;
