/*
 * Loopback test helpers: one retargets the relay address through the real override loader, one
 * finds a free TCP port, and one runs a UDP responder for discovery questions.
 */
#include "loopback_helpers.h"

#include "cloud_config.h"
#include "settings_store.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>

namespace TestLib {

QCoro::Task<void> pointCloudAt(SettingsStore& settings, const QString& base) {
    settings.setString(QStringLiteral("morvantel_cloud_url"), base);
    // Setting -1 makes the next read reload, as HomeRig::refresh relies on too, so loadOverride
    // sees the address just stored.
    settings.lastMaybeReloadMs = -1;
    co_await CloudConfig::loadOverride(settings);
}

quint16 unusedTcpPort() {
    QTcpServer s;
    // The server closes when it leaves scope, so the port is left free but not held.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

bool DiscoveryAnswerer::bind(const QString& address) {
    if (!m_socket.bind(QHostAddress(address), 0))
        return false;
    connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            // Any other datagram is skipped and not counted.
            if (d.data().trimmed() != "MORVANTEL_DISCOVER?")
                continue;
            ++questions;
            for (const QByteArray& a : answers)
                m_socket.writeDatagram(a, d.senderAddress(), quint16(d.senderPort()));
        }
    });
    return true;
}

} // namespace TestLib
