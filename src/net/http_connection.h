#pragma once

#include "http_request.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

// Limits that keep one slow, broken or hostile client from hurting the others.
struct HttpLimits {
    int maxHeaderBytes = 16 * 1024;    // request line and header fields; more is answered 431
    qint64 maxBodyBytes = 1024 * 1024; // more is answered 413
    int idleTimeoutMs = 30000;         // time a connection may take to deliver its next complete request
    int maxConnections = 256;          // connections beyond this are closed as soon as they are accepted
};

using HttpHandler = std::function<QCoro::Task<HttpReply>(HttpRequest)>;

// One accepted TCP connection: parses requests with Boost.Beast, runs the handler for one request at a time
// and writes the replies in request order, so pipelined requests are answered in the order they came.
class HttpConnection final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpConnection)
public:
    // Takes ownership of the socket.
    HttpConnection(QTcpSocket* socket, HttpHandler handler, const HttpLimits& limits,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    // Drops the connection at once; pending replies are discarded.
    void abort();

    // Every reply carries these so that a browser page may read it and a client always gets JSON.
    static QByteArray replyBytes(int status, const QByteArray& body, bool keepAlive, bool omitBody = false);
    static QByteArray errorBody(const QString& message);

Q_SIGNALS:
    // The connection is over; the owner deletes it.
    void finished();

private:
    struct Parser;

    void processInput();
    void scheduleProcessing();
    QCoro::Task<void> serve(HttpRequest request, bool keepAlive, bool head);
    void refuse(int status, const QString& message);
    void onIdleTimeout();
    void finish();

    QTcpSocket* m_socket;
    HttpHandler m_handler;
    HttpLimits m_limits;
    std::unique_ptr<Parser> m_parser;
    QByteArray m_input;
    QTimer m_idleTimer;
    QHostAddress m_peer;
    bool m_busy = false;    // a handler is running for this connection
    bool m_closing = false; // no more requests are read; the socket closes once the last reply is out
    bool m_finished = false;
    bool m_processingQueued = false;
};
