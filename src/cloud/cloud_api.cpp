/*
 * Sends JSON requests through one owned HttpSession and turns each outcome into a CloudResult.
 * post and get build their address from CloudConfig::apiBase(); they and postAbsolute go through
 * postTo or getFrom and the shared readObjectReply. getAbsolute and getHealth read their replies
 * by their own rules. Every call passes the connect limit and a reply-head limit from Limits.
 * dispose, which the destructor also runs, closes the session.
 */
#include "cloud_api.h"

#include "cloud_config.h"
#include "json_reply.h"

namespace {

const QByteArray kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");

QString urlText(const QUrl& url) {
    // Query and user info are dropped so they stay out of error texts.
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// Reply handling shared by post, get and postAbsolute: a JSON object whatever the status, then the status.
CloudResult readObjectReply(const HttpOutcome& out, const QUrl& url) {
    if (out.failure)
        return CloudResult::failure(*out.failure);
    QJsonObject o;
    // The body is decoded before the status is checked. An error status whose body is not a JSON
    // object therefore fails as a format error, not as an http error.
    if (auto e = JsonReply::decodeObject(out.body, &o, urlText(url)))
        return CloudResult::failure(*e);
    if (out.status < 400)
        return CloudResult::success(o);
    const QJsonValue error = o.value(QLatin1String("error"));
    // Example: status 403 with {"error":"bad token"} gives an http error 403 with the message bad
    // token; a body without a string error gives HTTP 403.
    const QString message =
        error.isString() ? error.toString() : QStringLiteral("HTTP ") + QString::number(out.status);
    return CloudResult::failure(CloudError::http(out.status, message, urlText(url)));
}

QUrl withQuery(QUrl url, const CloudApi::Query& query) {
    if (query.isEmpty())
        return url;
    // Each part fully percent-encoded, so that a token holding "+", "&" or "=" arrives unchanged.
    QStringList parts;
    for (const auto& [key, value] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

} // namespace

CloudApi::CloudApi(Limits limits) : m_limits(limits), m_session(std::make_unique<HttpSession>()) {}

CloudApi::CloudApi() : CloudApi(Limits{}) {}

CloudApi::~CloudApi() {
    dispose();
}

void CloudApi::dispose() {
    m_session->close();
}

QCoro::Task<CloudResult> CloudApi::post(QString path, OrderedJson body) {
    // The path is appended as it is, so it must carry its own leading slash.
    co_return co_await postTo(QUrl(CloudConfig::apiBase() + path), std::move(body));
}

QCoro::Task<CloudResult> CloudApi::get(QString path, Query query) {
    co_return co_await getFrom(withQuery(QUrl(CloudConfig::apiBase() + path), query));
}

QCoro::Task<CloudResult> CloudApi::postAbsolute(QString url, OrderedJson body) {
    co_return co_await postTo(QUrl(url), std::move(body));
}

QCoro::Task<CloudResult> CloudApi::postTo(QUrl url, OrderedJson body) {
    const HttpSession::Headers headers{{QByteArrayLiteral("Content-Type"), kJsonContentType}};
    const HttpOutcome out = co_await m_session->send(QByteArrayLiteral("POST"), url, headers, body.toJson(),
                                                     {m_limits.connectMs, m_limits.headMs});
    co_return readObjectReply(out, url);
}

QCoro::Task<CloudResult> CloudApi::getFrom(QUrl url) {
    const HttpOutcome out = co_await m_session->send(QByteArrayLiteral("GET"), url, {}, std::nullopt,
                                                     {m_limits.connectMs, m_limits.headMs});
    co_return readObjectReply(out, url);
}

QCoro::Task<CloudResult> CloudApi::getAbsolute(QString urlString) {
    const QUrl url(urlString);
    // This call waits for the reply head with absoluteHeadMs instead of headMs.
    const HttpOutcome out = co_await m_session->send(QByteArrayLiteral("GET"), url, {}, std::nullopt,
                                                     {m_limits.connectMs, m_limits.absoluteHeadMs});
    if (out.failure)
        co_return CloudResult::failure(*out.failure);
    QJsonDocument doc;
    if (auto e = JsonReply::decode(out.body, &doc, urlText(url)))
        co_return CloudResult::failure(*e);
    if (!doc.isObject())
        co_return CloudResult::failure(
            CloudError::format(QStringLiteral("Phản hồi không hợp lệ"), urlText(url)));
    if (out.status >= 400)
        co_return CloudResult::failure(CloudError::http(
            out.status, QStringLiteral("HTTP ") + QString::number(out.status), urlText(url)));
    co_return CloudResult::success(doc.object());
}

QCoro::Task<CloudResult> CloudApi::getHealth() {
    const QUrl url(CloudConfig::healthUrl());
    const HttpOutcome out = co_await m_session->send(QByteArrayLiteral("GET"), url, {}, std::nullopt,
                                                     {m_limits.connectMs, m_limits.headMs});
    if (out.failure)
        co_return CloudResult::failure(*out.failure);
    // Unlike the other calls, the status is checked before decoding, so an error status is
    // reported as http whatever the body holds. Any unreadable or non-object body fails as format
    // with the message health.
    if (out.status >= 400)
        co_return CloudResult::failure(CloudError::http(
            out.status, QStringLiteral("HTTP ") + QString::number(out.status), urlText(url)));
    QJsonDocument doc;
    if (JsonReply::decode(out.body, &doc, urlText(url)) || !doc.isObject())
        co_return CloudResult::failure(CloudError::format(QStringLiteral("health"), urlText(url)));
    co_return CloudResult::success(doc.object());
}
