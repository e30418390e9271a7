#pragma once

#include <QMetaType>
#include <QString>

// A child PC found on the LAN: where its API answers and what it calls itself.
struct DiscoveredDevice {
    QString ip;
    int port = 7291;
    QString childName;

    QString toString() const {
        return QStringLiteral("DiscoveredDevice(") + childName + QStringLiteral(" @ ") + ip +
               QLatin1Char(':') + QString::number(port) + QLatin1Char(')');
    }
    bool operator==(const DiscoveredDevice&) const = default;
};

Q_DECLARE_METATYPE(DiscoveredDevice)
