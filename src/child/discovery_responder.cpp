/*
 * Answers LAN discovery on a UDP socket. start binds a socket owned by this object and connects
 * readyRead to _onEvent. _onEvent reads every queued datagram and sends replyPayload back to each
 * sender whose text is the question. stop closes the socket and schedules its deletion, and the
 * destructor calls stop. The address and port are fixed when the responder is built, but the name
 * and pairing code are asked from the providers on every reply, so a new code is announced at
 * once.
 */
#include "discovery_responder.h"

#include "log.h"
#include "ordered_json.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
const QString kClass = QStringLiteral("DiscoveryResponder");
const QString kQuestion = QStringLiteral("MORVANTEL_DISCOVER?");
} // namespace

DiscoveryResponder::DiscoveryResponder(QString lanIp, quint16 apiPort,
                                       std::function<QString()> childNameProvider,
                                       std::function<QString()> pairingCodeProvider, QObject* parent)
    : DiscoveryResponder(std::move(lanIp), apiPort, std::move(childNameProvider),
                         std::move(pairingCodeProvider), Options{}, parent) {}

DiscoveryResponder::DiscoveryResponder(QString lanIp, quint16 apiPort,
                                       std::function<QString()> childNameProvider,
                                       std::function<QString()> pairingCodeProvider, Options options,
                                       QObject* parent)
    : QObject(parent), m_lanIp(std::move(lanIp)), m_apiPort(apiPort),
      m_childNameProvider(std::move(childNameProvider)),
      m_pairingCodeProvider(std::move(pairingCodeProvider)), m_options(std::move(options)) {}

DiscoveryResponder::~DiscoveryResponder() {
    stop();
}

QCoro::Task<void> DiscoveryResponder::start() {
    if (m_running)
        co_return;
    // The socket's parent is this responder. When bind fails, the socket is deleted at once and
    // m_socket and m_running stay unset, so a later start can try again.
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(m_options.bindAddress, m_options.port)) {
        Log::write(kClass, QStringLiteral("Không bind được UDP: ") + socket->errorString());
        delete socket;
        co_return;
    }
    m_socket = socket;
    m_running = true;
    connect(socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::_onEvent);
    // localPort gives the port actually bound, which matters when Options.port is 0.
    Log::write(kClass, QStringLiteral("Đang lắng nghe UDP cổng ") + QString::number(socket->localPort()));
    co_return;
}

void DiscoveryResponder::stop() {
    if (m_socket) {
        m_socket->close();
        // deleteLater hands the destruction to the event loop instead of destroying the socket
        // here.
        m_socket->deleteLater();
    }
    m_socket = nullptr;
    m_running = false;
}

// 0 while not running or after stop.
quint16 DiscoveryResponder::boundPort() const {
    return m_socket ? m_socket->localPort() : 0;
}

QByteArray DiscoveryResponder::replyPayload() const {
    // An empty provider function gives an empty string rather than a call.
    const OrderedJson reply = OrderedJson::object({
        {QStringLiteral("childName"), m_childNameProvider ? m_childNameProvider() : QString()},
        {QStringLiteral("lanIp"), m_lanIp},
        {QStringLiteral("deviceName"), m_lanIp},
        {QStringLiteral("port"), static_cast<int>(m_apiPort)},
        {QStringLiteral("pairingCode"), m_pairingCodeProvider ? m_pairingCodeProvider() : QString()},
        {QStringLiteral("serverVersion"), QStringLiteral("1.0.0")},
    });
    return QByteArrayLiteral("MORVANTEL_HERE:") + reply.toJson();
}

void DiscoveryResponder::_onEvent() {
    // Every waiting datagram is taken now: Qt announces new data only once for all that is queued.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // An invalid datagram ends this round of reading.
        if (!datagram.isValid())
            return;
        // Trimming lets "MORVANTEL_DISCOVER?\n" match too. Any other payload is dropped without a
        // reply.
        if (QString::fromUtf8(datagram.data()).trimmed() != kQuestion)
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool isV4 = false;
        const quint32 v4 = sender.toIPv4Address(&isV4);
        if (isV4)
            sender = QHostAddress(v4);
        // The reply goes to the sender's own source port, not to the discovery port.
        m_socket->writeDatagram(replyPayload(), sender, static_cast<quint16>(datagram.senderPort()));
        Log::write(kClass, QStringLiteral("Trả lời điểm danh cho ") + sender.toString());
    }
}
