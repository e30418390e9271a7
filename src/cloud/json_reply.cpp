/*
 * Turns a reply body into JSON behind two checks: the bytes must first decode as UTF-8 with no
 * errors, and only then are they parsed as JSON. decodeObject adds a third check that the top
 * level is an object. Each failure comes back as a format error carrying the url. A nullopt result
 * means the output pointer was filled.
 */
#include "json_reply.h"

#include <QJsonParseError>
#include <QStringDecoder>

std::optional<CloudError> JsonReply::decode(const QByteArray& body, QJsonDocument* doc, const QString& url) {
    // The decoded text is discarded. The decoder runs only so that hasError can reject any invalid
    // byte sequence before the parser sees the body.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    Q_UNUSED(text);
    if (decoder.hasError())
        return CloudError::format(QStringLiteral("Invalid UTF-8 in the reply body"), url);
    QJsonParseError err{};
    *doc = QJsonDocument::fromJson(body, &err);
    // The message carries the parser's own description and the byte offset, for example "Invalid
    // JSON in the reply (... at offset 12)".
    if (err.error != QJsonParseError::NoError)
        return CloudError::format(QStringLiteral("Invalid JSON in the reply (") + err.errorString() +
                                      QStringLiteral(" at offset ") + QString::number(err.offset) +
                                      QLatin1Char(')'),
                                  url);
    return std::nullopt;
}

std::optional<CloudError> JsonReply::decodeObject(const QByteArray& body, QJsonObject* object,
                                                  const QString& url) {
    QJsonDocument doc;
    if (auto e = decode(body, &doc, url))
        return e;
    if (!doc.isObject())
        return CloudError::format(QStringLiteral("The reply is not a JSON object"), url);
    *object = doc.object();
    return std::nullopt;
}
