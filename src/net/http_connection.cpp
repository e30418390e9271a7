#include "http_connection.h"

#include "ordered_json.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <exception>
#include <optional>

namespace http = boost::beast::http;

namespace {
// Unread request bytes Qt may hold for one connection; beyond it the kernel window pushes back on the client.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Replies a client has not read yet; past this no further request of that client is parsed.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

QByteArray toBytes(boost::beast::string_view v) {
    return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
}
} // namespace

struct HttpConnection::Parser {
    std::optional<http::request_parser<http::string_body>> p;
    bool continueSent = false;

    void reset(const HttpLimits& limits) {
        p.emplace();
        p->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        p->body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
        p->eager(true);
        continueSent = false;
    }
};

HttpConnection::HttpConnection(QTcpSocket* socket, HttpHandler handler, const HttpLimits& limits,
                               QObject* parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler)), m_limits(limits),
      m_parser(std::make_unique<Parser>()) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_peer = m_socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = m_peer.toIPv4Address(&isV4);
    if (isV4)
        m_peer = QHostAddress(v4);
    m_parser->reset(m_limits);

    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_limits.idleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::onIdleTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (!m_busy)
            processInput();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_busy && !m_closing)
            scheduleProcessing();
    });
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            finish();
    });
    m_idleTimer.start();
    // Bytes that arrived before the signals were connected, or a peer already gone, are seen on the next
    // turn.
    scheduleProcessing();
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::abort() {
    if (m_finished)
        return;
    m_closing = true;
    m_socket->abort();
    finish();
}

void HttpConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_closing = true;
    m_idleTimer.stop();
    Q_EMIT finished();
}

void HttpConnection::scheduleProcessing() {
    if (m_processingQueued)
        return;
    m_processingQueued = true;
    // Queued rather than called: a burst of pipelined requests that are answered without waiting would
    // otherwise nest one call per request, and other connections get their turn in between.
    QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
}

void HttpConnection::processInput() {
    m_processingQueued = false;
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    while (!m_busy && !m_closing && !m_finished) {
        if (m_socket->bytesToWrite() > kMaxUnsentBytes)
            return; // resumed by bytesWritten once the client reads again
        if (m_socket->bytesAvailable() > 0)
            m_input += m_socket->readAll();
        if (m_input.isEmpty())
            return;

        auto& parser = *m_parser->p;
        boost::system::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(m_input.constData(), static_cast<std::size_t>(m_input.size())), ec);
        m_input.remove(0, static_cast<qsizetype>(used));

        if (ec && ec != http::error::need_more) {
            if (ec == http::error::header_limit)
                refuse(431, QStringLiteral("Phần đầu yêu cầu quá lớn."));
            else if (ec == http::error::body_limit)
                refuse(413, QStringLiteral("Nội dung yêu cầu quá lớn."));
            else
                refuse(400, QStringLiteral("Yêu cầu không hợp lệ."));
            return;
        }

        if (!parser.is_done()) {
            if (parser.is_header_done() && !m_parser->continueSent && parser.get().version() >= 11) {
                const auto expect = parser.get()[http::field::expect];
                if (boost::beast::iequals(expect, "100-continue")) {
                    m_parser->continueSent = true;
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
            }
            if (used == 0)
                return; // the rest of the request has not arrived yet
            continue;
        }

        http::request<http::string_body> message = parser.release();
        m_parser->reset(m_limits);

        HttpRequest request;
        request.method = toBytes(message.method_string()).toUpper();
        QByteArray target = toBytes(message.target());
        if (!target.startsWith('/') && target.contains("://")) {
            // Absolute form, as sent through a proxy: only the path and query address this server.
            const QUrl url = QUrl::fromEncoded(target);
            target = url.path(QUrl::FullyEncoded).toUtf8();
            if (url.hasQuery())
                target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        }
        const qsizetype q = target.indexOf('?');
        request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
        request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
        for (const auto& field : message)
            request.headers.append({toBytes(field.name_string()), toBytes(field.value())});
        request.body = QByteArray::fromStdString(message.body());
        request.peerAddress = m_peer;

        const bool keepAlive = message.keep_alive();
        const bool head = request.method == "HEAD";
        m_busy = true;
        m_idleTimer.stop();
        serve(std::move(request), keepAlive, head); // runs on; it resumes processing when the reply is out
        return;
    }
}

QCoro::Task<void> HttpConnection::serve(HttpRequest request, bool keepAlive, bool head) {
    QPointer<HttpConnection> self(this);
    // A copy in this frame: the connection may be gone before the handler finishes.
    const HttpHandler handler = m_handler;
    HttpReply reply;
    try {
        reply = co_await handler(std::move(request));
    } catch (const std::exception& e) {
        reply = {500, errorBody(QStringLiteral("Lỗi server nội bộ: ") + QString::fromUtf8(e.what()))};
    } catch (...) {
        reply = {500, errorBody(QStringLiteral("Lỗi server nội bộ."))};
    }
    if (!self || m_finished)
        co_return;
    if (reply.body.isEmpty())
        reply.body = "{}";
    m_busy = false;
    if (!keepAlive)
        m_closing = true;
    m_socket->write(replyBytes(reply.status, reply.body, keepAlive, head));
    m_idleTimer.start();
    if (m_closing) {
        m_socket->disconnectFromHost();
        co_return;
    }
    scheduleProcessing();
}

void HttpConnection::refuse(int status, const QString& message) {
    // The rest of the stream cannot be framed any more, so the connection ends after this reply.
    m_closing = true;
    m_input.clear();
    m_socket->write(replyBytes(status, errorBody(message), false));
    m_idleTimer.start();
    m_socket->disconnectFromHost();
}

void HttpConnection::onIdleTimeout() {
    if (m_finished)
        return;
    if (!m_closing && m_socket->bytesToWrite() == 0) {
        m_closing = true;
        m_idleTimer.start(); // a close that cannot complete ends in an abort
        m_socket->disconnectFromHost();
        return;
    }
    abort();
}

QByteArray HttpConnection::replyBytes(int status, const QByteArray& body, bool keepAlive, bool omitBody) {
    const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    QByteArray out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + toBytes(reason) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Access-Control-Allow-Origin: *\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!omitBody)
        out += body;
    return out;
}

QByteArray HttpConnection::errorBody(const QString& message) {
    return OrderedJson::object({{QStringLiteral("error"), message}}).toJson();
}
