/*
 * Builds CloudError values and renders them as text. http and format fill the kind, message and
 * url, and http also sets the status; description puts a name for the kind in front of the
 * message.
 */
#include "cloud_error.h"

CloudError CloudError::http(int status, QString message, QString url) {
    CloudError e;
    e.kind = Kind::http;
    e.statusCode = status;
    e.message = std::move(message);
    e.url = std::move(url);
    return e;
}

CloudError CloudError::format(QString message, QString url) {
    CloudError e;
    e.kind = Kind::format;
    e.message = std::move(message);
    e.url = std::move(url);
    return e;
}

QString CloudError::description() const {
    QString type;
    switch (kind) {
    case Kind::http:
        type = QStringLiteral("HttpException");
        break;
    case Kind::format:
        type = QStringLiteral("FormatException");
        break;
    case Kind::timeout:
        type = QStringLiteral("TimeoutException");
        break;
    case Kind::connection:
    // Connection failures and a closed client share SocketException.
    case Kind::closed:
        type = QStringLiteral("SocketException");
        break;
    case Kind::tls:
        type = QStringLiteral("HandshakeException");
        break;
    }
    QString text = type + QStringLiteral(": ") + message;
    if (!url.isEmpty())
        text += QStringLiteral(", uri = ") + url;
    return text;
}
