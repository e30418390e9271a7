#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>

// A tiny HTTP/1.1 server on a loopback address that answers every request with a canned reply, for client
// tests. Each connection carries one request and is closed after the reply.
class CannedHttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CannedHttpServer)
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray path() const {
            return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        }
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };
    struct Reply {
        int status = 200;
        QByteArray body = QByteArrayLiteral("{}");
        QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
        int delayMs = 0;    // before the reply head is written
        bool never = false; // keep the connection open without answering
    };

    explicit CannedHttpServer(QObject* parent = nullptr);
    ~CannedHttpServer() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString host() const { return m_server.serverAddress().toString(); }
    // "http://" + host + ":" + port
    QString origin() const;

    void setReply(const Reply& reply);
    void setReply(int status, const QByteArray& body);
    void setHandler(std::function<Reply(const Request&)> handler) { m_handler = std::move(handler); }

    QList<Request> requests; // complete requests, in arrival order
    int connectionsSeen = 0; // accepted connections, complete or not

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    QTcpServer m_server;
    std::function<Reply(const Request&)> m_handler;
};
