/*
 * Runs one HTTP exchange per send on an owned QNetworkAccessManager and returns an HttpOutcome
 * holding either a status and body or a CloudError. A single-shot timer per reply enforces the
 * connect limit and then the reply-head limit, and records in a shared ExchangeState the phase in
 * which it fired. Replies in flight are tracked so close() can abort them; after close, every send
 * fails at once as closed.
 */
#include "http_session.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

enum class Phase { connecting, waitingForHead, headArrived };

// Shared between the request coroutine and the timer callbacks, which may outlive each other.
struct ExchangeState {
    Phase phase = Phase::connecting;
    // Set only by the timer, to the phase in which it fired; the outcome checks it first.
    std::optional<Phase> timedOutIn;
};

const char* const kClosedByClient = "quendoralClosedByClient";

CloudError transportError(CloudError::Kind kind, QString message, const QString& url) {
    CloudError e;
    e.kind = kind;
    e.message = std::move(message);
    e.url = url;
    return e;
}

// The address as it may appear in an error text: query and user info can carry credentials.
QString safeUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

bool isTransportError(QNetworkReply::NetworkError e) {
    // Qt numbers network-layer and proxy failures below 200; content, protocol and server errors
    // lie above.
    return e != QNetworkReply::NoError && static_cast<int>(e) < 200;
}

CloudError describeTransport(QNetworkReply::NetworkError code, const QString& qtText, const QUrl& url) {
    const QString where = safeUrl(url);
    using K = CloudError::Kind;
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return transportError(K::connection, QStringLiteral("Connection refused"), where);
    case QNetworkReply::RemoteHostClosedError:
        return transportError(K::connection, QStringLiteral("Connection closed by the remote host"), where);
    case QNetworkReply::HostNotFoundError:
        return transportError(
            K::connection, QStringLiteral("Failed host lookup: '") + url.host() + QLatin1Char('\''), where);
    case QNetworkReply::TimeoutError:
        return transportError(K::timeout, QStringLiteral("Connection timed out"), where);
    case QNetworkReply::SslHandshakeFailedError:
        return transportError(K::tls, qtText, where);
    default:
        break;
    }
    // Any other code is classed by Qt's text. A text naming unreachable gets the Network is
    // unreachable prefix, and anything else keeps Qt's text unchanged; both count as connection
    // failures.
    if (qtText.contains(QLatin1String("unreachable"), Qt::CaseInsensitive))
        return transportError(K::connection,
                              QStringLiteral("Network is unreachable (") + qtText + QLatin1Char(')'), where);
    return transportError(K::connection, qtText, where);
}

} // namespace

HttpSession::HttpSession(Proxy proxy) : m_nam(std::make_unique<QNetworkAccessManager>()) {
    if (proxy == Proxy::none)
        m_nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

HttpSession::~HttpSession() {
    close();
}

void HttpSession::close() {
    m_closed = true;
    // Aborting resumes the waiting coroutines right here, so work on a copy.
    const auto replies = m_inFlight;
    m_inFlight.clear();
    for (const QPointer<QNetworkReply>& reply : replies) {
        // Marking the reply before the abort lets send report the failure as closed rather than as
        // a transport error.
        if (reply && !reply->isFinished()) {
            reply->setProperty(kClosedByClient, true);
            reply->abort();
        }
    }
}

QCoro::Task<HttpOutcome> HttpSession::send(QByteArray method, QUrl url, Headers headers,
                                           std::optional<QByteArray> body, HttpLimits limits) {
    HttpOutcome out;
    if (m_closed) {
        out.failure =
            transportError(CloudError::Kind::closed, QStringLiteral("Client is closed"), safeUrl(url));
        co_return out;
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (body)
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());

    QNetworkReply* reply =
        body ? m_nam->sendCustomRequest(request, method, *body) : m_nam->sendCustomRequest(request, method);
    // Finished or deleted replies are pruned on each send, so the list holds only live exchanges.
    m_inFlight.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull() || r->isFinished(); });
    m_inFlight.append(reply);

    auto state = std::make_shared<ExchangeState>();
    // The timer is parented to the reply, and each connection uses the reply or the timer as its
    // context, so the timer and its callbacks end with the reply.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [state, reply] {
        state->timedOutIn = state->phase;
        reply->abort();
    });
    // Sending the request ends the connect phase and restarts the same timer with the head limit.
    // With the default limits that is 12000 ms to connect, then up to 15000 ms more for the head.
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [state, timer, limits] {
        if (state->phase == Phase::connecting) {
            state->phase = Phase::waitingForHead;
            timer->start(limits.headMs);
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, [state, timer] {
        state->phase = Phase::headArrived;
        timer->stop();
    });
    timer->start(limits.connectMs);

    // From here on `this` may be gone: only the reply and the locals are used.
    co_await reply;
    timer->stop();

    const QNetworkReply::NetworkError code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The timeout check comes first because the timer's abort also leaves an error code, which
    // would otherwise read as a plain transport failure.
    if (state->timedOutIn) {
        const bool connecting = *state->timedOutIn == Phase::connecting;
        const QString text = connecting
                                 ? QStringLiteral("Connection timed out after %1 ms").arg(limits.connectMs)
                                 : QStringLiteral("No reply within %1 ms").arg(limits.headMs);
        out.failure = transportError(CloudError::Kind::timeout, text, safeUrl(url));
    } else if (reply->property(kClosedByClient).toBool()) {
        out.failure = transportError(CloudError::Kind::closed,
                                     QStringLiteral("Connection closed by the client"), safeUrl(url));
    } else if (isTransportError(code) || (code != QNetworkReply::NoError && !status.isValid())) {
        out.failure = describeTransport(code, reply->errorString(), url);
    } else {
        out.status = status.toInt();
        out.body = reply->readAll();
    }
    reply->deleteLater();
    co_return out;
}
