/*
 * Answers lookups on a parsed request: headers by case-insensitive name, decoded query parameters,
 * and the peer address as text.
 */
#include "http_request.h"

#include <QUrlQuery>

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> HttpRequest::queryItem(const QString& key) const {
    // '+' stands for a space in form-encoded queries; QUrlQuery keeps it literal unless told.
    QString q = query;
    // For example, "q=a+b" becomes "q=a%20b" and decodes to "a b"; a literal plus must arrive as
    // %2B.
    q.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery parsed(q);
    if (!parsed.hasQueryItem(key))
        return std::nullopt;
    return parsed.queryItemValue(key, QUrl::FullyDecoded);
}

QString HttpRequest::peerIp() const {
    if (peerAddress.isNull())
        return {};
    return peerAddress.toString();
}
