/*
 * Converts a pending LAN request to and from JSON. Reading falls back to a field's default
 * whenever the value is not a string, and an unreadable time becomes the current time.
 */
#include "lan_pending_request.h"

#include "clock.h"
#include "ordered_json.h"

LanPendingRequest LanPendingRequest::fromJson(const QJsonObject& map) {
    LanPendingRequest r;
    const auto text = [&map](const char* key, const QString& fallback) {
        const QJsonValue v = map.value(QLatin1String(key));
        // A value that is not a string, such as a number or null, takes the fallback, just as a
        // missing key does.
        return v.isString() ? v.toString() : fallback;
    };
    r.parentDeviceId = text("parentDeviceId", QString());
    r.parentLabel = text("parentLabel", QStringLiteral("Phụ huynh"));
    r.parentIp = text("parentIp", QString());
    r.requestedAt = QDateTime::fromString(text("requestedAt", QString()), Qt::ISODateWithMs);
    if (!r.requestedAt.isValid())
        r.requestedAt = Clock::current().now();
    return r;
}

OrderedJson LanPendingRequest::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("parentDeviceId"), parentDeviceId},
        {QStringLiteral("parentLabel"), parentLabel},
        {QStringLiteral("parentIp"), parentIp},
        {QStringLiteral("requestedAt"), requestedAt.toLocalTime().toString(Qt::ISODateWithMs)},
    });
}
