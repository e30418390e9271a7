#pragma once

#include "cloud_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Time limits of one exchange: until the request is on the wire, then until the reply head arrives. Reading
// the body has no limit of its own.
struct HttpLimits {
    int connectMs = 0;
    int headMs = 0;
};

// What came back: a status and the whole body, or the transport failure that prevented it.
struct HttpOutcome {
    int status = 0;
    QByteArray body;
    std::optional<CloudError> failure;
};

// One HTTP client: a network access manager plus the requests it has in flight, so that close() can abort
// them all at once. A request coroutine never touches the session after its wait, so the session may be
// destroyed while requests run; they then end as closed.
class HttpSession final {
public:
    enum class Proxy { system, none };
    explicit HttpSession(Proxy proxy = Proxy::system);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Sends the request. A body of nullopt sends nothing at all (no content type, no length); a body is sent
    // with its length. Never throws: every failure is in the outcome.
    QCoro::Task<HttpOutcome> send(QByteArray method, QUrl url, Headers headers,
                                  std::optional<QByteArray> body, HttpLimits limits);

    // Aborts every request in flight; later requests fail at once.
    void close();
    bool isClosed() const { return m_closed; }

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QList<QPointer<QNetworkReply>> m_inFlight;
    bool m_closed = false;
};
