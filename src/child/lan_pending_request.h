#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class OrderedJson;

// A parent's request to be trusted on the LAN, waiting for the person at the child PC to confirm it.
struct LanPendingRequest {
    QString parentDeviceId;
    QString parentLabel = QStringLiteral("Phụ huynh");
    QString parentIp;
    QDateTime requestedAt; // local time

    // Missing or unreadable fields take their defaults; an unreadable time reads as now.
    static LanPendingRequest fromJson(const QJsonObject& map);
    // Keys in the order parentDeviceId, parentLabel, parentIp, requestedAt.
    OrderedJson toJson() const;

    bool operator==(const LanPendingRequest&) const = default;
};
