#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// One parsed HTTP request as the connection layer hands it to the application.
struct HttpRequest {
    QByteArray method; // upper-cased, so "get" and "GET" reach the same route
    QString path;      // the target without the query, as sent (still percent-encoded)
    QString query;     // the raw text after '?', or empty
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peerAddress; // IPv4-mapped IPv6 addresses are given in their IPv4 form

    // The first value of a header; names compare case-insensitively.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The decoded value of a query parameter, nullopt when it is absent.
    std::optional<QString> queryItem(const QString& key) const;
    // The peer address as text ("192.168.1.20"), empty when unknown.
    QString peerIp() const;
};

// What a handler answers: a status and the bytes of a JSON object.
struct HttpReply {
    int status = 200;
    QByteArray body;
};
