#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <functional>

class QUdpSocket;

// Answers the parent console's LAN discovery question ("MORVANTEL_DISCOVER?" in one UDP datagram) with this
// PC's name, address, API port and pairing code, sent back to the asker.
class DiscoveryResponder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscoveryResponder)
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        quint16 port = 7292; // 0 picks a free port (tests)
    };

    // apiPort is the port the LAN API actually listens on; lanIp the address it reported when it started.
    DiscoveryResponder(QString lanIp, quint16 apiPort, std::function<QString()> childNameProvider,
                       std::function<QString()> pairingCodeProvider, QObject* parent = nullptr);
    DiscoveryResponder(QString lanIp, quint16 apiPort, std::function<QString()> childNameProvider,
                       std::function<QString()> pairingCodeProvider, Options options,
                       QObject* parent = nullptr);
    ~DiscoveryResponder() override;

    // Never fails: a port that cannot be bound is logged and discovery stays off.
    QCoro::Task<void> start();
    void stop();
    bool isRunning() const { return m_running; }
    quint16 boundPort() const;

    // The reply datagram for the current name and code.
    QByteArray replyPayload() const;

private:
    void _onEvent();

    QString m_lanIp;
    quint16 m_apiPort;
    std::function<QString()> m_childNameProvider;
    std::function<QString()> m_pairingCodeProvider;
    Options m_options;
    QPointer<QUdpSocket> m_socket;
    bool m_running = false;
};
