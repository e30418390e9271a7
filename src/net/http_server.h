#pragma once

#include "http_connection.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>

// The connection layer of the JSON API: accepts TCP connections, parses HTTP/1.1 (keep-alive, pipelining)
// and hands each request to one handler coroutine. It knows nothing of routes; every reply it writes itself
// (limits, malformed requests) is a JSON object like the handler's.
class HttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)
public:
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Port 0 picks a free port; serverPort() tells which.
    bool listen(const QHostAddress& address, quint16 port);
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // Stops listening and drops every open connection; handlers still running finish without a reply.
    void close();

    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    const HttpLimits& limits() const { return m_limits; }

Q_SIGNALS:
    // The listening socket reported an error; serving goes on.
    void serverError(const QString& message);

private:
    void onNewConnection();

    HttpHandler m_handler;
    HttpLimits m_limits;
    QTcpServer m_server;
    QSet<HttpConnection*> m_connections;
};
