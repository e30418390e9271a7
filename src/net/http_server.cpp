/*
 * Accepts TCP connections and gives each client one HttpConnection, all sharing the same handler
 * and limits. A connection is tracked in a set until it emits finished; it is then removed and
 * deleted later. close stops listening and aborts every tracked connection.
 */
#include "http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr int kAcceptRetryMs = 1000;
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        Q_EMIT serverError(m_server.errorString());
        // Qt stops accepting after an error such as running out of file descriptors; try again shortly
        // rather than stay deaf for good.
        QTimer::singleShot(kAcceptRetryMs, this, [this] {
            if (m_server.isListening())
                m_server.resumeAccepting();
        });
    });
}

HttpServer::~HttpServer() {
    close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void HttpServer::close() {
    m_server.close();
    // A copy is iterated because the set is cleared first. After disconnect, a finished signal
    // raised by the abort no longer reaches this server.
    const QSet<HttpConnection*> open = m_connections;
    m_connections.clear();
    for (HttpConnection* c : open) {
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

void HttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Past maxConnections the socket is dropped at once; with the default of 256, the 257th
        // concurrent client is closed.
        if (m_connections.size() >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(socket, m_handler, m_limits, this);
        m_connections.insert(connection);
        connect(connection, &HttpConnection::finished, this, [this, connection] {
            m_connections.remove(connection);
            connection->deleteLater();
        });
    }
}
