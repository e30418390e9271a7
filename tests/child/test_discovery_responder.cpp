/*
 * Tests the UDP discovery responder and the LAN address helpers it depends on. The responder tests
 * bind it to localhost on port 0 so the system picks a free port. They drive start() to completion
 * with RUN_CORO, then talk to the responder from a separate QUdpSocket and inspect the replies and
 * the captured log. Log capture starts in init and stops in cleanup, so each test sees only its
 * own lines. The LanNetwork tests call bestLocalIpv4 and subnetPrefix on an explicit interface
 * list, and also through ScopedLanInterfaces, which feeds that list to the awaited overloads.
 */
#include "coro_test.h"
#include "discovery_responder.h"
#include "lan_network.h"
#include "log.h"
#include "log_capture.h"
#include "scoped_lan_interfaces.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

namespace {
using Interfaces = QList<LanNetwork::Interface>;
// Builds an Interface by aggregate initialisation from a name and its addresses, which keeps the
// data rows short.
LanNetwork::Interface iface(const QString& name, const QStringList& addresses) {
    return {name, addresses};
}
} // namespace

// Registering Interface with the meta-type system lets a QList of it serve as a QTest data column
// in bestAddress_data.
Q_DECLARE_METATYPE(LanNetwork::Interface)

class TestDiscoveryResponder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    // Surrounding whitespace, including a trailing CRLF, is trimmed before the comparison. A stray
    // 0xff byte, a missing question mark, lower case or extra words each get no reply.
    void answersTheQuestion_data() {
        QTest::addColumn<QByteArray>("question");
        QTest::addColumn<bool>("answered");
        QTest::newRow("exact") << QByteArray("MORVANTEL_DISCOVER?") << true;
        QTest::newRow("spaces around") << QByteArray("  MORVANTEL_DISCOVER?  ") << true;
        QTest::newRow("line break after") << QByteArray("MORVANTEL_DISCOVER?\r\n") << true;
        QTest::newRow("malformed utf-8 around") << QByteArray("MORVANTEL_DISCOVER?\xff") << false;
        QTest::newRow("no question mark") << QByteArray("MORVANTEL_DISCOVER") << false;
        QTest::newRow("lower case") << QByteArray("morvantel_discover?") << false;
        QTest::newRow("something after") << QByteArray("MORVANTEL_DISCOVER? please") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void answersTheQuestion() {
        QFETCH(QByteArray, question);
        QFETCH(bool, answered);
        // The name callback captures this variable by reference, so the reply shows whatever value
        // it holds when a question arrives.
        QString name = QStringLiteral("Bé Na");
        // Options{LocalHost, 0} binds to loopback on an ephemeral port. The reply later shows that
        // deviceName repeats the given LAN IP.
        DiscoveryResponder responder(
            QStringLiteral("192.168.1.23"), 47291, [&name] { return name; },
            [] { return QStringLiteral("912205"); }, DiscoveryResponder::Options{QHostAddress::LocalHost, 0});
        RUN_CORO([&]() -> QCoro::Task<void> { co_await responder.start(); });
        QVERIFY(responder.isRunning());
        QVERIFY(responder.boundPort() != 0);
        // The listening log line must carry the real bound port, not the 0 that was requested.
        QVERIFY(
            TestLib::loggedLines().contains(QStringLiteral("[DiscoveryResponder] Đang lắng nghe UDP cổng ") +
                                            QString::number(responder.boundPort())));

        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
        name = QStringLiteral("Bé Bông"); // asked when the question comes, not when the responder was made
        // If this question is rejected, only the follow-up question is answered, so exactly one
        // reply arrives instead of two.
        asker.writeDatagram(question, QHostAddress::LocalHost, responder.boundPort());
        // A good question sent afterwards proves the first one was handled (the replies come in order).
        asker.writeDatagram("MORVANTEL_DISCOVER?", QHostAddress::LocalHost, responder.boundPort());

        QList<QByteArray> replies;
        // Drains every pending datagram on each poll and stops once the expected number of replies
        // has arrived.
        QVERIFY(TestLib::waitUntil([&] {
            while (asker.hasPendingDatagrams())
                replies.append(asker.receiveDatagram().data());
            return !replies.isEmpty() && replies.size() >= (answered ? 2 : 1);
        }));
        // Waiting a further 100 ms and draining again catches an extra reply, which the exact
        // count check below would then reject.
        TestLib::processEventsFor(100);
        while (asker.hasPendingDatagrams())
            replies.append(asker.receiveDatagram().data());
        QCOMPARE(replies.size(), answered ? 2 : 1);
        // Both possible replies are identical, so the first one is checked in either case. The
        // reply is the fixed prefix followed by compact JSON with the keys in this order.
        QCOMPARE(replies.first(),
                 QByteArray(R"(MORVANTEL_HERE:{"childName":"Bé Bông","lanIp":"192.168.1.23",)"
                            R"("deviceName":"192.168.1.23","port":47291,"pairingCode":"912205",)"
                            R"("serverVersion":"1.0.0"})"));
        // The log names the address the question came from.
        QVERIFY(TestLib::loggedLines().contains(
            QStringLiteral("[DiscoveryResponder] Trả lời điểm danh cho 127.0.0.1")));
    }

    void portInUseLeavesDiscoveryOff() {
        // The holder keeps the port occupied, so the responder's bind to the same port fails.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::LocalHost, 0));
        DiscoveryResponder responder(
            QStringLiteral("127.0.0.1"), 7291, [] { return QString(); }, [] { return QString(); },
            DiscoveryResponder::Options{QHostAddress::LocalHost, holder.localPort()});
        // start() still completes, but the responder stays stopped and the last log line starts
        // with the bind-failure prefix.
        RUN_CORO([&]() -> QCoro::Task<void> { co_await responder.start(); });
        QVERIFY(!responder.isRunning());
        QVERIFY(!TestLib::loggedLines().isEmpty());
        QVERIFY(TestLib::loggedLines().last().startsWith(
            QStringLiteral("[DiscoveryResponder] Không bind được UDP: ")));
    }

    void stopClosesTheSocketAndStartWorksAgain() {
        DiscoveryResponder responder(
            QStringLiteral("127.0.0.1"), 7291, [] { return QString(); }, [] { return QString(); },
            DiscoveryResponder::Options{QHostAddress::LocalHost, 0});
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await responder.start();
            co_await responder.start(); // no second socket
        });
        // Counting QUdpSocket children shows that a second start() on a running responder creates
        // no new socket.
        QCOMPARE(responder.findChildren<QUdpSocket*>().size(), 1);
        responder.stop();
        QVERIFY(!responder.isRunning());
        RUN_CORO([&]() -> QCoro::Task<void> { co_await responder.start(); });
        QVERIFY(responder.isRunning());
    }

    void privateAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        // The private ranges are 10.x, 172.16 to 172.31 and 192.168. The 172.15 and 172.32 rows
        // check both edges of the middle range, and a non-numeric or missing second part is
        // rejected.
        QTest::newRow("192.168") << QStringLiteral("192.168.1.23") << true;
        QTest::newRow("10") << QStringLiteral("10.0.0.5") << true;
        QTest::newRow("172.16") << QStringLiteral("172.16.0.1") << true;
        QTest::newRow("172.31 top") << QStringLiteral("172.31.255.255") << true;
        QTest::newRow("172.15") << QStringLiteral("172.15.0.1") << false;
        QTest::newRow("172.32") << QStringLiteral("172.32.0.1") << false;
        QTest::newRow("172 not a number") << QStringLiteral("172.x.0.1") << false;
        QTest::newRow("172 alone") << QStringLiteral("172.") << false;
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("link-local") << QStringLiteral("169.254.3.4") << false;
        QTest::newRow("public") << QStringLiteral("8.8.8.8") << false;
        QTest::newRow("192.169") << QStringLiteral("192.169.1.1") << false;
        QTest::newRow("ipv6") << QStringLiteral("fe80::1") << false;
    }
    void privateAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        QCOMPARE(LanNetwork::isPrivateLanIp(address), isPrivate);
    }

    void bestAddress_data() {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<QString>("best"); // empty: none
        // Interfaces are ranked by name: Wi-Fi-like names first, then wired names, then any other.
        // Virtual switch, TAP and cellular interfaces are never picked, even when they are the
        // only ones listed.
        QTest::newRow("wifi before wired")
            << Interfaces{iface(QStringLiteral("Ethernet"), {QStringLiteral("10.0.0.5")}),
                          iface(QStringLiteral("Wi-Fi"), {QStringLiteral("192.168.1.23")})}
            << QStringLiteral("192.168.1.23");
        QTest::newRow("wired before other")
            << Interfaces{iface(QStringLiteral("Local Area Connection"), {QStringLiteral("10.0.0.9")}),
                          iface(QStringLiteral("eth0"), {QStringLiteral("10.0.0.5")})}
            << QStringLiteral("10.0.0.5");
        QTest::newRow("other when nothing else")
            << Interfaces{iface(QStringLiteral("Adapter 3"),
                                {QStringLiteral("fe80::1"), QStringLiteral("172.20.1.2")})}
            << QStringLiteral("172.20.1.2");
        QTest::newRow("only a virtual switch")
            << Interfaces{iface(QStringLiteral("vEthernet (Default Switch)"), {QStringLiteral("172.20.0.1")})}
            << QString();
        QTest::newRow("tap adapter skipped")
            << Interfaces{iface(QStringLiteral("TAP-Windows Adapter V9"), {QStringLiteral("10.8.0.2")}),
                          iface(QStringLiteral("Ethernet 2"), {QStringLiteral("192.168.0.4")})}
            << QStringLiteral("192.168.0.4");
        QTest::newRow("cellular skipped")
            << Interfaces{iface(QStringLiteral("Cellular"), {QStringLiteral("10.1.1.1")})} << QString();
        QTest::newRow("first private address of the first wifi")
            << Interfaces{iface(QStringLiteral("wlan0"),
                                {QStringLiteral("169.254.1.1"), QStringLiteral("192.168.5.5"),
                                 QStringLiteral("192.168.5.6")}),
                          iface(QStringLiteral("Wireless 2"), {QStringLiteral("192.168.9.9")})}
            << QStringLiteral("192.168.5.5");
        QTest::newRow("no private address")
            << Interfaces{iface(QStringLiteral("Wi-Fi"), {QStringLiteral("8.8.4.4")})} << QString();
        QTest::newRow("nothing") << Interfaces{} << QString();
    }
    void bestAddress() {
        QFETCH(Interfaces, interfaces);
        QFETCH(QString, best);
        // The pure overload and the awaited overload that reads the scoped list must agree.
        QCOMPARE(LanNetwork::bestLocalIpv4(interfaces).value_or(QString()), best);
        ScopedLanInterfaces scoped(interfaces);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto awaited1 = co_await LanNetwork::bestLocalIpv4();
            CO_COMPARE(awaited1.value_or(QString()), best);
            const QString prefix = best.isEmpty() ? QString() : best.section(QLatin1Char('.'), 0, 2);
            const auto awaited2 = co_await LanNetwork::subnetPrefix();
            CO_COMPARE(awaited2.value_or(QString()), prefix);
        });
    }

    void failedListingGivesNone() {
        // A nullopt listing makes both awaited helpers return no value rather than an empty
        // string.
        ScopedLanInterfaces scoped(std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto awaited3 = co_await LanNetwork::bestLocalIpv4();
            CO_VERIFY(!awaited3.has_value());
            const auto awaited4 = co_await LanNetwork::subnetPrefix();
            CO_VERIFY(!awaited4.has_value());
        });
    }
};

// Runs the tests with a non-GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDiscoveryResponder)
#include "test_discovery_responder.moc"
