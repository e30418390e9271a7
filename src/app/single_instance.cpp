#include "single_instance.h"

#include "log.h"

#include <QCoro/QCoroLocalSocket>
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
    socket.setServerName(m_name);
    const bool connected = co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, kConnectTimeout);
    if (!connected)
        co_return false;
    co_await qCoro(socket).write(kShowRequest);
    co_await qCoro(socket).waitForBytesWritten(kConnectTimeout);
    socket.disconnectFromServer();
    co_return true;
}

bool SingleInstance::listen() {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (m_server->listen(m_name))
        return true;
    // Nobody answered a moment ago, so a name still in use was left behind by a process that died.
    QLocalServer::removeServer(m_name);
    if (m_server->listen(m_name))
        return true;
    Log::write(u"SingleInstance", QStringLiteral("Không giữ được tên ") + m_name + QStringLiteral(": ") +
                                      m_server->errorString());
    return false;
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
