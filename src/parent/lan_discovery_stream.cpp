/*
 * Forwards one scan's results as signals until close(). close() signals once and schedules
 * deletion, and later add or addError calls emit nothing.
 */
#include "lan_discovery_stream.h"

void LanDiscoveryStream::add(const DiscoveredDevice& device) {
    if (!m_closed)
        Q_EMIT deviceFound(device);
}

void LanDiscoveryStream::addError(const QString& message) {
    if (!m_closed)
        Q_EMIT errorOccurred(message);
}

void LanDiscoveryStream::close() {
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closed();
    deleteLater();
}
