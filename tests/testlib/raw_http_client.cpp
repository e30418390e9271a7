/*
 * Parses HTTP/1.1 responses out of a byte buffer that grows with each socket read. readResponse
 * and waitClosed poll the socket through TestLib::waitUntil. takeResponse removes one framed
 * response from the front of the buffer and leaves any pipelined rest for the next call. Framing
 * uses only Content-Length, and header lookup ignores case and returns the first match.
 */
#include "raw_http_client.h"

#include "coro_test.h"

#include <QHostAddress>
#include <QJsonDocument>

QByteArray RawHttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject RawHttpResponse::json() const {
    return QJsonDocument::fromJson(body).object();
}

bool RawHttpClient::connectTo(quint16 port, int timeoutMs) {
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return TestLib::waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                              timeoutMs);
}

void RawHttpClient::send(const QByteArray& bytes) {
    m_socket.write(bytes);
}

std::optional<RawHttpResponse> RawHttpClient::takeResponse(bool headReply) {
    // Headers end at the first blank line; until it has arrived, nothing is consumed and the
    // caller keeps waiting.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting on '\n' and trimming each line also removes the '\r' of each CRLF.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    RawHttpResponse r;
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // For "HTTP/1.1 404 Not Found" the second token gives 404; a malformed status line yields 0.
    r.status = statusLine.value(1).toInt();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // A HEAD reply declares a length it never sends, so waiting for that many bytes would stall.
    if (headReply)
        length = 0;
    // Example: with the blank line at offset 40 and Content-Length 5, at least 49 bytes must be
    // buffered.
    if (m_buffer.size() < end + 4 + length)
        return std::nullopt;
    r.body = m_buffer.mid(end + 4, length);
    m_buffer.remove(0, end + 4 + length);
    if (r.status == 100)
        return takeResponse(headReply); // an interim reply; the real one follows
    return r;
}

std::optional<RawHttpResponse> RawHttpClient::readResponse(int timeoutMs, bool headReply) {
    std::optional<RawHttpResponse> result;
    TestLib::waitUntil(
        [&] {
            m_buffer += m_socket.readAll();
            if (!result) // the predicate may be asked again after it held
                result = takeResponse(headReply);
            // Also ends once the peer has closed and every byte is read, so a dropped connection
            // returns nullopt without waiting out the timeout.
            return result.has_value() ||
                   (m_socket.state() == QAbstractSocket::UnconnectedState && m_socket.bytesAvailable() == 0);
        },
        timeoutMs);
    return result;
}

bool RawHttpClient::waitClosed(int timeoutMs) {
    return TestLib::waitUntil(
        [this] {
            m_buffer += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

QByteArray RawHttpClient::request(const QByteArray& method, const QByteArray& target,
                                  const QList<QByteArray>& headers, const QByteArray& body) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& h : headers)
        out += h + "\r\n";
    // A POST always announces its length, even when it is Content-Length: 0.
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    return out;
}
