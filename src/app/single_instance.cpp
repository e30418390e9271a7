#include "single_instance.h"

#include "log.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr auto kConnectTimeout = std::chrono::milliseconds(1500);

} // namespace

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent), m_name(serverName(dataDir)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataDir) {
    QString path = QFileInfo(dataDir).absoluteFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        path = canonical;
    path = QDir::cleanPath(path);
#ifdef Q_OS_WIN
    // The same folder may be spelled in any case on Windows.
    path = path.toLower();
#endif
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    // Short enough for the 108-byte limit of Unix socket paths.
    return QStringLiteral("quendoral-") + QString::fromLatin1(digest.left(24));
}

QCoro::Task<bool> SingleInstance::notifyRunning() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // A missing server is known at once; only a busy one leaves the socket connecting.
    if (socket.state() == QLocalSocket::ConnectingState)
        co_await qCoro(&socket, &QLocalSocket::stateChanged, kConnectTimeout);
    if (socket.state() != QLocalSocket::ConnectedState)
        co_return false;
    socket.write(kShowRequest);
    if (socket.bytesToWrite() > 0)
        co_await qCoro(&socket, &QLocalSocket::bytesWritten, kConnectTimeout);
    socket.disconnectFromServer();
    co_return true;
}

QCoro::Task<bool> SingleInstance::acquire() {
    // Awaited into variables: GCC 12 destroys a task awaited inside an if condition too early.
    const bool answered = co_await notifyRunning();
    if (answered)
        co_return false;
    if (listen())
        co_return true;
    // The name is taken: by an instance that started in the meantime, which answers now, or by one that
    // died and left its name behind.
    const bool answeredNow = co_await notifyRunning();
    if (answeredNow)
        co_return false;
    QLocalServer::removeServer(m_name);
    if (!listen())
        Log::write(u"SingleInstance", QStringLiteral("Không giữ được tên ") + m_name + QStringLiteral(": ") +
                                          m_server->errorString());
    // Without the name this window still runs; a later start just cannot find it.
    co_return true;
}

bool SingleInstance::listen() {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return m_server->listen(m_name);
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kShowRequest)
                    Q_EMIT showRequested();
            }
            // Nothing else is ever said on this socket; a peer that keeps talking is cut off.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}
