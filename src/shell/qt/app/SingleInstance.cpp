/*
 * Keeps one copy per user with a file lock and a local socket in a private folder. The constructor
 * picks the folder and derives the lock and socket paths from the name. Acquire takes the lock
 * and, in the first copy, listens on the socket. A later start's AskRunningCopyToComeForward
 * writes one encoded hand-over line. The first copy's OnNewConnection reads one line per
 * connection, decodes it and passes the file to the handler from SetComeForwardHandler. Without a
 * folder all paths stay empty: Acquire reports Alone and asking returns false.
 */
#include "shell/qt/app/SingleInstance.h"

#include "core/app/HandOver.h"
#include "core/io/InstanceLock.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Upper bound of one request, used both as the read-buffer size and as the read limit.
constexpr qint64 MAX_REQUEST = kltapp::MAX_HANDOVER_REQUEST;

// An empty folder never counts. create is asked only for the fallback, so the runtime folder is
// only checked, never made.
bool IsPrivate(const QString& folder, bool create) {
    return !folder.isEmpty() &&
           kltio::IsPrivateFolder(QFile::encodeName(folder).toStdString(), create);
}

} // namespace

CSingleInstance::CSingleInstance(const QString& name, const QString& runtimeDir,
                                 const QString& fallbackDir) {
    const QString runtime =
        runtimeDir.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : runtimeDir;
    const QString fallback =
        fallbackDir.isEmpty()
            ? QFile::decodeName(QByteArray::fromStdString(kltio::FallbackPrivateFolder()))
            : fallbackDir;
    if (IsPrivate(runtime, false)) {
        m_directory = runtime;
    } else if (IsPrivate(fallback, true)) {
        m_directory = fallback;
    }
    if (!m_directory.isEmpty()) {
        // With the name x in /run/user/1000, the lock is /run/user/1000/klt-x.lock and the socket
        // /run/user/1000/klt-x.socket.
        m_lockPath = m_directory + QStringLiteral("/klt-%1.lock").arg(name);
        m_socketPath = m_directory + QStringLiteral("/klt-%1.socket").arg(name);
    }
}

CSingleInstance::~CSingleInstance() {
    if (m_pServer) {
        m_pServer->close();
    }
}

CSingleInstance::Result CSingleInstance::Acquire() {
    if (m_directory.isEmpty()) {
        return Result::Alone;
    }
    // The Failed default maps to Alone unless TryAcquire reports otherwise.
    kltio::CInstanceLock::Result result = kltio::CInstanceLock::Result::Failed;
    m_pLock = kltio::CInstanceLock::TryAcquire(QFile::encodeName(m_lockPath).toStdString(), result);
    switch (result) {
    case kltio::CInstanceLock::Result::Acquired:
        break;
    case kltio::CInstanceLock::Result::HeldByOther:
        return Result::AnotherRuns;
    case kltio::CInstanceLock::Result::Failed:
        return Result::Alone;
    }
    // We hold the lock, so a socket left behind is a crashed copy's.
    QLocalServer::removeServer(m_socketPath);
    m_pServer = new QLocalServer(this);
    // UserAccessOption restricts connections to the same user.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    // If listening fails, the server is freed but the lock is kept, so the result is still First.
    if (!m_pServer->listen(m_socketPath)) {
        // Still the only copy; later starts just cannot reach it.
        delete m_pServer;
        m_pServer = nullptr;
    }
    return Result::First;
}

bool CSingleInstance::AskRunningCopyToComeForward(const QString& file, int timeoutMs) {
    // No private folder means no socket path and no one to ask.
    if (m_socketPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // Connecting and writing each wait up to timeoutMs, so the default 2000 can take up to 4 s in
    // all.
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(
        QByteArray::fromStdString(kltapp::EncodeHandOver(QFile::encodeName(file).toStdString())));
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void CSingleInstance::OnNewConnection() {
    // Drains every pending connection for each signal.
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        // With the buffer capped, data with no newline stops growing at MAX_REQUEST, and the check
        // below aborts it.
        socket->setReadBufferSize(MAX_REQUEST);
        // deleteLater on disconnect frees each socket, whether it was aborted or disconnected
        // after its line.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request is one newline-ended line; partial data waits for the next readyRead.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= MAX_REQUEST) {
                    socket->abort(); // no request is that long
                }
                return;
            }
            const QByteArray line = socket->readLine(MAX_REQUEST);
            // One request per connection; the client is disconnected as soon as its line is read.
            socket->disconnectFromServer();
            if (!m_onComeForward) {
                return;
            }
            if (const std::optional<std::string> file =
                    kltapp::DecodeHandOver(line.toStdString())) {
                m_onComeForward(QFile::decodeName(QByteArray::fromStdString(*file)));
            }
        });
    }
}
