/*
 * Runs LanDiscoveryService end to end over loopback. A DiscoveryAnswerer plays the UDP responder
 * for the broadcast stage, and CannedHttpServer instances play devices that answer the HTTP probe
 * of the subnet stage. Each test builds Options with loopbackOptions, calls scan(), and attaches a
 * Collected sink through collect(). It then spins the event loop until the stream emits closed.
 * The checks cover which answers are accepted, how a device seen by both stages is reported once,
 * how stop() ends a run at once, and that only one scan may run at a time.
 */
#include "canned_http_server.h"
#include "coro_test.h"
#include "lan_discovery_service.h"
#include "log.h"
#include "loopback_helpers.h"

#include <QSignalSpy>
#include <QtTest>

using TestLib::DiscoveryAnswerer;
using TestLib::unusedTcpPort;

namespace {

// Counts finished-run log lines. The sink lambda captures nothing, so it reaches this counter as a
// global, and the test resets it to zero before use.
int g_scansDone = 0;

// Puts the marker that every accepted broadcast answer must begin with in front of the JSON body.
// The "other prefix" row shows that a near miss of this marker is rejected.
QByteArray here(const QByteArray& json) {
    return QByteArrayLiteral("MORVANTEL_HERE:") + json;
}

// Every address of the probed range is on loopback; nothing leaves this machine.
LanDiscoveryService::Options loopbackOptions(std::optional<QString> prefix, quint16 udpPort,
                                             const QString& udpTarget, quint16 probePort) {
    LanDiscoveryService::Options o;
    // Coroutine that yields the fixed prefix. std::nullopt means no subnet, so only the broadcast
    // stage runs and the scan ends with kNoSubnetError. "127.0.0" makes the probe walk 127.0.0.x,
    // which is where the tests bind their servers.
    o.subnetPrefix = [prefix]() -> QCoro::Task<std::optional<QString>> {
        co_return prefix;
    };
    o.broadcastTargets = QStringList{udpTarget};
    o.discoveryPort = udpPort;
    o.probePort = probePort;
    // Bounds how long the broadcast stage waits for answers, which keeps every scan short.
    o.broadcastListenMs = 300;
    return o;
}

// Held by shared_ptr so the lambdas connected in collect() keep it alive on their own, even when
// the caller passes a temporary.
struct Collected {
    QList<DiscoveredDevice> devices;
    QStringList errors;
    bool closed = false;
};

// Called right after scan() returns and before the event loop runs again, so no signal of the
// stream is missed.
void collect(LanDiscoveryStream* stream, std::shared_ptr<Collected> into) {
    QObject::connect(stream, &LanDiscoveryStream::deviceFound,
                     [into](const DiscoveredDevice& d) { into->devices << d; });
    QObject::connect(stream, &LanDiscoveryStream::errorOccurred,
                     [into](const QString& e) { into->errors << e; });
    QObject::connect(stream, &LanDiscoveryStream::closed, [into] { into->closed = true; });
}

} // namespace

class TestLanDiscoveryService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Lets DiscoveredDevice travel through Qt's meta-type system in signal arguments.
    void initTestCase() { qRegisterMetaType<DiscoveredDevice>(); }

    // Each row is one raw datagram, whether exactly one device should come of it, and the expected
    // port and name. Missing port or childName fall back to 7291 and "Bé". Surrounding spaces and
    // CRLF are ignored. A field of the wrong type, a fractional port, non-JSON or a non-object
    // rejects the whole answer.
    void broadcastAnswers_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::newRow("full")
            << here(R"({"childName":"An","lanIp":"192.168.1.20","deviceName":"192.168.1.20","port":7300})")
            << true << 7300 << QStringLiteral("An");
        QTest::newRow("no name, no port") << here("{}") << true << 7291 << QStringLiteral("Bé");
        QTest::newRow("white space around") << QByteArray("  ") + here(R"({"childName":"Na"})") + "\r\n"
                                            << true << 7291 << QStringLiteral("Na");
        // A non-text deviceName is accepted here because lanIp is present. The "deviceName not
        // text" row, without lanIp, is rejected.
        QTest::newRow("deviceName unchecked with lanIp")
            << here(R"({"lanIp":"10.0.0.2","deviceName":5})") << true << 7291 << QStringLiteral("Bé");
        QTest::newRow("not json") << here("not json") << false << 0 << QString();
        QTest::newRow("array") << here("[1]") << false << 0 << QString();
        QTest::newRow("name not text") << here(R"({"childName":5})") << false << 0 << QString();
        QTest::newRow("port not integer") << here(R"({"port":"7300"})") << false << 0 << QString();
        QTest::newRow("port with fraction") << here(R"({"port":7300.5})") << false << 0 << QString();
        QTest::newRow("deviceName not text") << here(R"({"deviceName":true})") << false << 0 << QString();
        QTest::newRow("other prefix")
            << QByteArray(R"(MORVANTEL_HER:{"childName":"X"})") << false << 0 << QString();
    }
    void broadcastAnswers() {
        QFETCH(QByteArray, payload);
        QFETCH(bool, delivered);
        QFETCH(int, port);
        QFETCH(QString, name);
        DiscoveryAnswerer responder;
        QVERIFY(responder.bind(QStringLiteral("127.0.0.5")));
        // The answerer replies with each listed datagram in turn when questioned.
        responder.answers = {payload};
        // No subnet: only the broadcast stage runs.
        LanDiscoveryService service(
            loopbackOptions(std::nullopt, responder.port(), QStringLiteral("127.0.0.5"), 1));
        auto got = std::make_shared<Collected>();
        LanDiscoveryStream* stream = service.scan();
        QVERIFY(stream);
        collect(stream, got);
        QVERIFY(TestLib::waitUntil([&] { return got->closed; }));
        // Exactly one question is sent per scan.
        QCOMPARE(responder.questions, 1);
        QVERIFY(!service.isRunning());
        if (delivered) {
            QCOMPARE(got->devices.size(), 1);
            QCOMPARE(got->devices.first(), (DiscoveredDevice{QStringLiteral("127.0.0.5"), port, name}));
            QVERIFY(got->errors.isEmpty());
        } else {
            QVERIFY(got->devices.isEmpty());
            QCOMPARE(got->errors, QStringList{LanDiscoveryService::kNoSubnetError});
        }
    }

    void badAnswerDoesNotHideALaterGoodOne() {
        DiscoveryAnswerer responder;
        QVERIFY(responder.bind(QStringLiteral("127.0.0.5")));
        // Sent in order: a wrong-typed port, a datagram without the marker, then a valid answer.
        // The scan keeps listening after each reject.
        responder.answers = {here(R"({"childName":"Sai","port":"x"})"), QByteArray("HELLO"),
                             here(R"({"childName":"Đúng","port":7301})")};
        LanDiscoveryService service(
            loopbackOptions(std::nullopt, responder.port(), QStringLiteral("127.0.0.5"), 1));
        auto got = std::make_shared<Collected>();
        collect(service.scan(), got);
        QVERIFY(TestLib::waitUntil([&] { return got->closed; }));
        QCOMPARE(got->devices.size(), 1);
        QCOMPARE(got->devices.first(),
                 (DiscoveredDevice{QStringLiteral("127.0.0.5"), 7301, QStringLiteral("Đúng")}));
    }

    void deviceAnsweringBothStagesShowsOnceWithBroadcastPort() {
        CannedHttpServer child;
        QVERIFY(child.listen(QHostAddress(QStringLiteral("127.0.0.5"))));
        child.setReply(200, QByteArrayLiteral(R"({"status":"online","childName":"An"})"));
        CannedHttpServer other;
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.9")), child.port()));
        other.setReply(200, QByteArrayLiteral(R"({"status":"online","lanIp":"127.0.0.9"})"));
        DiscoveryAnswerer responder;
        QVERIFY(responder.bind(QStringLiteral("127.0.0.5")));
        responder.answers = {here(R"({"childName":"An","port":7300})")};

        LanDiscoveryService service(loopbackOptions(QStringLiteral("127.0.0"), responder.port(),
                                                    QStringLiteral("127.0.0.5"), child.port()));
        auto got = std::make_shared<Collected>();
        collect(service.scan(), got);
        // The longer timeout allows the probe to walk the whole 127.0.0.x range.
        QVERIFY(TestLib::waitUntil([&] { return got->closed; }, 30000));
        QCOMPARE(got->devices.size(), 2);
        // The broadcast result comes first and keeps the broadcast port 7300 rather than the probe
        // port.
        QCOMPARE(got->devices.at(0),
                 (DiscoveredDevice{QStringLiteral("127.0.0.5"), 7300, QStringLiteral("An")}));
        // Found by the probe only: the probed port and the default name.
        QCOMPARE(got->devices.at(1),
                 (DiscoveredDevice{QStringLiteral("127.0.0.9"), int(child.port()), QStringLiteral("Bé")}));
        // Addresses already found by the broadcast stage are skipped by the probe.
        QVERIFY(child.requests.isEmpty()); // already seen: not probed at all
        QCOMPARE(other.requests.size(), 1);
        QCOMPARE(other.requests.first().method, QByteArray("GET"));
        QCOMPARE(other.requests.first().target, QByteArray("/ping"));
        QVERIFY(got->errors.isEmpty());
    }

    // Seven hosts share one port, and only the HTTP 200 reply with status "online" and well-typed
    // fields is delivered. Each server still gets exactly one request, so rejects happen after the
    // reply is read.
    void probeDeliversOnlyOnlineWellFormedAnswers() {
        const quint16 port = unusedTcpPort();
        struct Host {
            const char* address;
            int status;
            QByteArray body;
        };
        const QList<Host> hosts = {
            {"127.0.0.20", 200, R"({"status":"online","childName":"Tí"})"},
            {"127.0.0.21", 200, R"({"status":"offline","childName":"Tèo"})"},
            {"127.0.0.22", 200, R"({"childName":"Không trạng thái"})"},
            {"127.0.0.23", 500, R"({"status":"online","childName":"Lỗi"})"},
            {"127.0.0.24", 200, R"({"status":"online","childName":7})"},
            {"127.0.0.25", 200, R"(<html>online</html>)"},
            {"127.0.0.26", 200, R"({"status":"online","deviceName":["x"]})"},
        };
        std::vector<std::unique_ptr<CannedHttpServer>> servers;
        for (const Host& h : hosts) {
            auto s = std::make_unique<CannedHttpServer>();
            QVERIFY(s->listen(QHostAddress(QString::fromLatin1(h.address)), port));
            s->setReply(h.status, h.body);
            servers.push_back(std::move(s));
        }
        LanDiscoveryService service(
            loopbackOptions(QStringLiteral("127.0.0"), 1, QStringLiteral("127.0.0.1"), port));
        auto got = std::make_shared<Collected>();
        collect(service.scan(), got);
        QVERIFY(TestLib::waitUntil([&] { return got->closed; }, 30000));
        QCOMPARE(got->devices.size(), 1);
        QCOMPARE(got->devices.first(),
                 (DiscoveredDevice{QStringLiteral("127.0.0.20"), int(port), QStringLiteral("Tí")}));
        for (const auto& s : servers)
            QCOMPARE(s->requests.size(), 1);
    }

    void stopDuringProbesClosesAtOnceAndDeliversNothingMore() {
        CannedHttpServer slow;
        QVERIFY(slow.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        CannedHttpServer::Reply late;
        late.body = R"({"status":"online","childName":"Muộn"})";
        late.delayMs = 300;
        slow.setReply(late);
        LanDiscoveryService service(
            loopbackOptions(QStringLiteral("127.0.0"), 1, QStringLiteral("127.0.0.1"), slow.port()));
        auto got = std::make_shared<Collected>();
        QPointer<LanDiscoveryStream> stream = service.scan();
        collect(stream, got);
        // Waiting for the request guarantees that the probe is in flight when stop() is called.
        QVERIFY(TestLib::waitUntil([&] { return slow.requests.size() == 1; }, 10000));
        service.stop();
        QVERIFY(got->closed); // closed by stop() itself, not later
        QVERIFY(!service.isRunning());
        // The late answer arrives and its probe ends, but the stopped scan delivers nothing.
        TestLib::processEventsFor(800);
        QVERIFY(got->devices.isEmpty());
        QVERIFY(got->errors.isEmpty());
        // The QPointer turns null once the closed stream object has been deleted.
        QVERIFY(!stream); // the stream is released once closed
    }

    void secondScanWhileRunningIsRefused() {
        LanDiscoveryService service(
            loopbackOptions(std::nullopt, unusedTcpPort(), QStringLiteral("127.0.0.1"), 1));
        auto got = std::make_shared<Collected>();
        collect(service.scan(), got);
        QString error;
        // While a scan runs, scan() returns null and fills the error text.
        QVERIFY(!service.scan(&error));
        QCOMPARE(error, QStringLiteral("Đang quét, chờ hoàn tất hoặc gọi stop()"));
        QVERIFY(TestLib::waitUntil([&] { return got->closed; }));
        // Once the first has ended a new scan starts.
        auto again = std::make_shared<Collected>();
        LanDiscoveryStream* second = service.scan(&error);
        QVERIFY(second);
        collect(second, again);
        QVERIFY(TestLib::waitUntil([&] { return again->closed; }));
        QCOMPARE(again->errors, QStringList{LanDiscoveryService::kNoSubnetError});
    }

    void stoppedRunDoesNotEndTheNextScan() {
        CannedHttpServer slow;
        QVERIFY(slow.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        CannedHttpServer::Reply late;
        late.body = R"({"status":"online"})";
        late.delayMs = 400;
        slow.setReply(late);
        DiscoveryAnswerer responder;
        QVERIFY(responder.bind(QStringLiteral("127.0.0.7")));
        responder.answers = {here(R"({"childName":"Bé Hai"})")};
        auto options = loopbackOptions(QStringLiteral("127.0.0"), responder.port(),
                                       QStringLiteral("127.0.0.1"), slow.port());
        LanDiscoveryService service(options);
        // The first run's results are never checked. The temporary Collected is kept alive only by
        // the connected lambdas.
        collect(service.scan(), std::make_shared<Collected>());
        QVERIFY(TestLib::waitUntil([&] { return slow.requests.size() == 1; }, 10000));
        service.stop();
        // The old run ends while the new scan runs, and must leave the new stream alone.
        g_scansDone = 0;
        Log::setSink([](const QString& line) {
            // Matches the exact log line the service writes when a run finishes.
            if (line == QStringLiteral("[Discovery] Quét xong."))
                ++g_scansDone;
        });
        auto second = std::make_shared<Collected>();
        collect(service.scan(), second);
        const bool oldRunEnded = TestLib::waitUntil([] { return g_scansDone == 1; }, 10000);
        // The sink is removed before the checks, because a failing QVERIFY returns from the test
        // and would otherwise leave it installed.
        Log::setSink(nullptr);
        QVERIFY(oldRunEnded);
        QVERIFY(!second->closed);
        QVERIFY(service.isRunning());
        service.stop();
        QVERIFY(second->closed);
    }
};

QTEST_GUILESS_MAIN(TestLanDiscoveryService)
#include "test_lan_discovery_service.moc"
