#pragma once

#include "discovered_device.h"

#include <QObject>

// The devices of one LAN scan as they are found. It closes exactly once, when the scan ends or is stopped,
// and is deleted soon after; hold it through a QPointer.
class LanDiscoveryStream final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanDiscoveryStream)
public:
    explicit LanDiscoveryStream(QObject* parent = nullptr) : QObject(parent) {}
    bool isClosed() const { return m_closed; }

    // Fed by the scan only; after close() nothing more is emitted.
    void add(const DiscoveredDevice& device);
    void addError(const QString& message);
    void close();

Q_SIGNALS:
    void deviceFound(const DiscoveredDevice& device);
    void errorOccurred(const QString& message);
    void closed();

private:
    bool m_closed = false;
};
