#pragma once

// Small pieces shared by the client-side tests that talk to stand-ins on loopback.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

class SettingsStore;

namespace TestLib {

// Points the relay address at a loopback server; the override is read the way start-up reads it.
QCoro::Task<void> pointCloudAt(SettingsStore& settings, const QString& base);

// A loopback TCP port nothing listens on (it was free a moment ago).
quint16 unusedTcpPort();

// Answers every LAN discovery question with the given datagrams, in order, from its own loopback address.
class DiscoveryAnswerer final : public QObject {
public:
    QList<QByteArray> answers;
    int questions = 0;

    bool bind(const QString& address);
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

} // namespace TestLib
