#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <optional>

// One parsed HTTP response as a raw loopback client saw it.
struct RawHttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QJsonObject json() const;
};

// A byte-level HTTP/1.1 client for loopback tests: it sends exactly the bytes it is given (partial requests,
// pipelined requests, garbage) and parses the replies with Content-Length framing. Every wait runs the event
// loop, so a server in the same process keeps serving.
class RawHttpClient final {
public:
    RawHttpClient() = default;
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connectTo(quint16 port, int timeoutMs = 5000);
    void send(const QByteArray& bytes);
    // The next complete response, nullopt when none arrives in time or the connection closes first.
    // The reply to a HEAD request carries a Content-Length but no body: pass headReply then.
    std::optional<RawHttpResponse> readResponse(int timeoutMs = 5000, bool headReply = false);
    // True once the server has closed the connection (or within the time it does).
    bool waitClosed(int timeoutMs = 5000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return m_socket; }

    // "GET /ping HTTP/1.1" with Host, the given extra header lines ("Name: value") and a body with its
    // length.
    static QByteArray request(const QByteArray& method, const QByteArray& target,
                              const QList<QByteArray>& headers = {}, const QByteArray& body = {});

private:
    std::optional<RawHttpResponse> takeResponse(bool headReply);

    QTcpSocket m_socket;
    QByteArray m_buffer;
};
