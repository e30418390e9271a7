/*
 * Implements a test HTTP server that reads one request per connection and writes a canned or
 * handler-chosen reply. onConnection gives each socket its own buffer, and every readyRead appends
 * to it. parse returns a request only once the whole head and all Content-Length body bytes are
 * present. The request is then recorded, the handler picks the reply and requestReceived fires.
 * Finally the reply is written, at once or after a delay, and the socket is closed.
 */
#include "canned_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Unlisted codes get the generic phrase "Status", so the status line stays well-formed.
QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// Parses one request from the buffer once it is complete.
std::optional<CannedHttpServer::Request> parse(const QByteArray& buffer) {
    // No blank line yet means the head is incomplete, and the caller waits for more bytes.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Split on LF and then trimmed, so the CR of each CRLF is removed.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    CannedHttpServer::Request r;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // Lines with no colon, or with a colon first, are skipped; a repeated header name keeps
        // its last value.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length counts as 0. With Content-Length 5 and only 2 body
    // bytes, parse returns nullopt until 3 more arrive; bytes past the length are ignored.
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (headEnd + 4) < length)
        return std::nullopt;
    r.body = buffer.mid(headEnd + 4, length);
    return r;
}

} // namespace

CannedHttpServer::CannedHttpServer(QObject* parent) : QObject(parent) {
    // The default handler answers 200 with "{}" as JSON.
    setReply(Reply{});
    connect(&m_server, &QTcpServer::newConnection, this, &CannedHttpServer::onConnection);
}

CannedHttpServer::~CannedHttpServer() = default;

bool CannedHttpServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

QString CannedHttpServer::origin() const {
    return QStringLiteral("http://") + host() + QLatin1Char(':') + QString::number(port());
}

void CannedHttpServer::setReply(const Reply& reply) {
    m_handler = [reply](const Request&) {
        return reply;
    };
}

void CannedHttpServer::setReply(int status, const QByteArray& body) {
    Reply r;
    r.status = status;
    r.body = body;
    setReply(r);
}

void CannedHttpServer::onConnection() {
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++connectionsSeen;
        // Parented to the server, so a socket still open is destroyed along with it.
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            // Later bytes are still read and discarded, so only one request per connection is
            // answered.
            if (*answered)
                return;
            const auto request = parse(*buffer);
            if (!request)
                return;
            *answered = true;
            // Recorded before the handler runs, so a slot on requestReceived already finds it in
            // requests.
            requests.append(*request);
            const Reply reply = m_handler(*request);
            Q_EMIT requestReceived();
            // A never reply leaves the connection open until the client closes it.
            if (reply.never)
                return;
            // The guard turns the write into a no-op if the socket is gone by then.
            QPointer<QTcpSocket> guard(socket);
            auto write = [guard, reply] {
                if (!guard)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                                 reasonFor(reply.status) + "\r\nContent-Type: " + reply.contentType +
                                 "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + reply.body;
                guard->write(out);
                guard->disconnectFromHost();
            };
            // The timer uses the socket as its context, so it does not fire after the socket is
            // destroyed.
            if (reply.delayMs > 0)
                QTimer::singleShot(reply.delayMs, socket, write);
            else
                write();
        });
    }
}
