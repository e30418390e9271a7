/*
 * Tests ChildServer end to end over real sockets. ServerFixture starts the server on an ephemeral
 * loopback port with a fake native layer and a scoped list of LAN interfaces. RawHttpClient sends
 * hand-built HTTP bytes, so status codes, headers and exact body bytes can all be checked. The
 * tests cover the public /ping reply and its key order, authentication by token and sender
 * address, the LAN link request and approval flow through LanTrustStore, error replies for bad
 * bodies, keep-alive pipelining, stop and restart, and a port conflict. A few tests call the
 * underscore-prefixed members _isAuthenticated and _displayLanIp directly.
 */
#include "atomic_file.h"
#include "child_server.h"
#include "config.h"
#include "coro_test.h"
#include "device_identity_store.h"
#include "fake_win_native.h"
#include "lan_trust_store.h"
#include "log.h"
#include "log_capture.h"
#include "ordered_json.h"
#include "raw_http_client.h"
#include "scoped_lan_interfaces.h"
#include "temp_data_dir.h"

#include <QJsonObject>
#include <QtTest>

namespace {
// Machine GUID handed to FakeWinNative; the device id and pairing code reported by /ping are
// derived from it.
const QString kGuid = QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4E3232");
// Extra route that the fixture registers; its only gate is authentication, so its status shows
// whether a request was authenticated.
const QByteArray kSecureRoute = "/test/secure";

// Builds the header as one raw line, which RawHttpClient::request puts into the request unchanged.
QByteArray tokenHeader(const QString& token) {
    return "X-Morvantel-Token: " + token.toUtf8();
}
QByteArray fallbackHeader() {
    return tokenHeader(Config::fallbackLanToken());
}

// Builds an HttpRequest for _isAuthenticated without any socket. An empty address leaves
// peerAddress at its default (sender unknown), and a nullopt token leaves the header out. When
// present, the token is added under the lower-case header name.
HttpRequest requestFrom(const QString& address, const std::optional<QString>& token) {
    HttpRequest r;
    r.method = "GET";
    r.path = QStringLiteral("/status");
    if (!address.isEmpty())
        r.peerAddress = QHostAddress(address);
    if (token)
        r.headers.append({"x-morvantel-token", token->toUtf8()});
    return r;
}
} // namespace

// A child server on an ephemeral loopback port in a fresh data folder, with a known machine GUID and no LAN
// address, plus one extra route that needs authentication.
class ServerFixture {
public:
    // The default is an empty interface list rather than nullopt, so by default no LAN address is
    // found and start reports loopback. m_interfaces is declared before scopedInterfaces, and
    // native before scopedNative, so each is initialised before the guard that reads it. Both
    // guards are in place before the server is constructed in the body.
    explicit ServerFixture(
        std::optional<QList<LanNetwork::Interface>> interfaces = QList<LanNetwork::Interface>{})
        : m_interfaces(std::move(interfaces)) {
        native.guid = kGuid;
        ChildServer::Services services;
        // Both callbacks capture this. The server is declared last, so it is destroyed first and
        // never outlives the fields these callbacks read.
        services.childNameProvider = [this] {
            return childName;
        };
        services.onEvent = [this](const QString& name, const QVariant& payload) {
            events.append({name, payload});
        };
        ChildServer::Options options;
        options.bindAddress = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port; tests read the real port back from
        // server->port().
        options.port = 0;
        server = std::make_unique<ChildServer>(services, options);
        // Routes are keyed as "METHOD path", here "GET /test/secure". The outer lambda is an
        // ordinary function that returns the Task produced by an inner coroutine lambda, which is
        // called on the spot.
        server->router().add(
            QString::fromLatin1("GET " + kSecureRoute), [](const HttpRequest&) -> QCoro::Task<HttpReply> {
                return []() -> QCoro::Task<HttpReply> {
                    co_return ChildServer::_respond(200, OrderedJson::object({{QStringLiteral("ok"), true}}));
                }();
            });
    }

    // Stores the address returned by server->start() in lanIp and returns whether runCoro
    // completed.
    bool start() {
        return TestLib::runCoro([this]() -> QCoro::Task<void> { lanIp = co_await server->start(); });
    }

    // Each call opens a new connection; it gives nullopt if connecting fails, otherwise whatever
    // readResponse returns.
    std::optional<RawHttpResponse> call(const QByteArray& method, const QByteArray& target,
                                        const QList<QByteArray>& headers = {}, const QByteArray& body = {}) {
        RawHttpClient c;
        if (!c.connectTo(server->port()))
            return std::nullopt;
        c.send(RawHttpClient::request(method, target, headers, body));
        return c.readResponse();
    }

    // Reads the secret through a new DeviceIdentityStore in the same data folder, so it is the
    // value the server itself uses.
    QString lanSecret() {
        QString secret;
        TestLib::runCoro(
            [&]() -> QCoro::Task<void> { secret = (co_await DeviceIdentityStore::create()).lanSecret(); });
        return secret;
    }

    TempDataDir dir;
    FakeWinNative native;
    ScopedNative scopedNative{native};
    std::optional<QList<LanNetwork::Interface>> m_interfaces;
    ScopedLanInterfaces scopedInterfaces{m_interfaces};
    QString childName = QStringLiteral("Bé Na");
    // Every onEvent call is appended here as a name and payload pair, in order.
    QList<QPair<QString, QVariant>> events;
    std::unique_ptr<ChildServer> server;
    QString lanIp;
};

class TestChildServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    void pingIsPublicWithItsKeyOrder() {
        ServerFixture f;
        QVERIFY(f.start());
        QCOMPARE(f.lanIp, QStringLiteral("127.0.0.1"));
        const auto r = f.call("GET", "/ping");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Access-Control-Allow-Origin"), QByteArray("*"));
        QCOMPARE(r->header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(r->body,
                 QByteArray(
                     R"({"status":"online","childName":"Bé Na","lanIp":"Wi‑Fi","deviceName":"Wi‑Fi",)"
                     R"("pairingCode":"912205","deviceId":"child_dev_4C4C4544-0042-3510-8052-B4C04F4E3232",)"
                     R"("serverVersion":"1.0.3"})"));
    }

    // With one interface carrying a LAN address, that address is returned by start, kept in
    // lanIp(), reported in both /ping fields and logged together with the port.
    void lanAddressIsReportedAndShown() {
        ServerFixture f(
            QList<LanNetwork::Interface>{{QStringLiteral("Wi-Fi"), {QStringLiteral("192.168.1.23")}}});
        QVERIFY(f.start());
        QCOMPARE(f.lanIp, QStringLiteral("192.168.1.23"));
        QCOMPARE(f.server->lanIp(), QStringLiteral("192.168.1.23"));
        const auto r = f.call("GET", "/ping");
        QVERIFY(r);
        QCOMPARE(r->json().value(QStringLiteral("lanIp")).toString(), QStringLiteral("192.168.1.23"));
        QCOMPARE(r->json().value(QStringLiteral("deviceName")).toString(), QStringLiteral("192.168.1.23"));
        QVERIFY(TestLib::loggedLines().contains(
            QStringLiteral("[ChildServer] Đang lắng nghe tại http://192.168.1.23:") +
            QString::number(f.server->port())));
    }

    // A lower-case method must still match the GET /ping route.
    void methodIsMatchedIgnoringCase() {
        ServerFixture f;
        QVERIFY(f.start());
        const auto r = f.call("get", "/ping");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->json().value(QStringLiteral("status")).toString(), QStringLiteral("online"));
    }

    // Token failures (none, 16 wrong characters, empty) all give 401 with the same message, and
    // the fallback token passes whatever the case of the header name. Authentication runs before
    // routing, so an unknown path without a token is 401, not 404. With a token it is 404, and the
    // message names the path without its query. Routes are keyed by method too, so POST /ping is
    // 404. Under /lan/, approve needs a token while link-status does not. The error column is
    // empty where the reply carries no error field.
    void authenticationOverLoopback_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString unauthorized = QStringLiteral("Unauthorized. Cần đồng ý liên kết trên máy trẻ trước.");
        QTest::newRow("no token") << QByteArray("GET") << kSecureRoute << QList<QByteArray>{} << 401
                                  << unauthorized;
        QTest::newRow("wrong token") << QByteArray("GET") << kSecureRoute
                                     << QList<QByteArray>{tokenHeader(QStringLiteral("x").repeated(16))}
                                     << 401 << unauthorized;
        QTest::newRow("empty token") << QByteArray("GET") << kSecureRoute
                                     << QList<QByteArray>{"X-Morvantel-Token:"} << 401 << unauthorized;
        QTest::newRow("fallback token")
            << QByteArray("GET") << kSecureRoute << QList<QByteArray>{fallbackHeader()} << 200 << QString();
        QTest::newRow("header name in lower case")
            << QByteArray("GET") << kSecureRoute
            << QList<QByteArray>{"x-morvantel-token: " + Config::fallbackLanToken().toUtf8()} << 200
            << QString();
        QTest::newRow("unknown path without token is 401 first")
            << QByteArray("GET") << QByteArray("/nope") << QList<QByteArray>{} << 401 << unauthorized;
        QTest::newRow("unknown path with token is 404")
            << QByteArray("GET") << QByteArray("/nope?x=1") << QList<QByteArray>{fallbackHeader()} << 404
            << QStringLiteral("Endpoint không tồn tại: /nope");
        QTest::newRow("other method on a known path")
            << QByteArray("POST") << QByteArray("/ping") << QList<QByteArray>{fallbackHeader()} << 404
            << QStringLiteral("Endpoint không tồn tại: /ping");
        QTest::newRow("other /lan/ path is not public")
            << QByteArray("GET") << QByteArray("/lan/approve") << QList<QByteArray>{} << 401 << unauthorized;
        QTest::newRow("link status with a query is public")
            << QByteArray("GET") << QByteArray("/lan/link-status?parentDeviceId=zz") << QList<QByteArray>{}
            << 200 << QString();
    }
    // Every row is sent from loopback with no LAN interface present.
    void authenticationOverLoopback() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(int, status);
        QFETCH(QString, error);
        ServerFixture f;
        QVERIFY(f.start());
        const auto r = f.call(method, target, headers);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(r->json().value(QStringLiteral("error")).toString(), error);
    }

    void lanSendersNeedAnApprovedAddress() {
        ServerFixture f;
        const QString secret = f.lanSecret();
        QCOMPARE(secret.size(), 32);
        const QString fallback = Config::fallbackLanToken();
        const auto check = [&](const HttpRequest& r) {
            bool result = false;
            TestLib::runCoro([&]() -> QCoro::Task<void> { result = co_await f.server->_isAuthenticated(r); });
            return result;
        };
        QVERIFY(check(requestFrom(QStringLiteral("127.0.0.1"), fallback)));
        QVERIFY(check(requestFrom(QStringLiteral("127.8.9.10"), secret)));
        QVERIFY(!check(requestFrom(QStringLiteral("127.0.0.1"), std::nullopt)));
        QVERIFY(!check(requestFrom(QString(), fallback))); // sender unknown
        QVERIFY(!check(requestFrom(QStringLiteral("192.168.1.50"), fallback)));
        QVERIFY(!check(requestFrom(QStringLiteral("192.168.1.50"), secret)));
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            auto trust = co_await LanTrustStore::create();
            co_await trust.approve(QStringLiteral("192.168.1.50"));
        });
        QVERIFY(check(requestFrom(QStringLiteral("192.168.1.50"), secret)));
        QVERIFY(check(requestFrom(QStringLiteral("192.168.1.50"), fallback)));
        QVERIFY(!check(requestFrom(QStringLiteral("192.168.1.50"), secret.left(31) + QLatin1Char('!'))));
        QVERIFY(!check(requestFrom(QStringLiteral("192.168.1.51"), secret)));
    }

    // request-link needs no token. From loopback it returns pending and raises one
    // lan_link_request event, whose parentIp is the connection's peer address. link-status reports
    // pending for the requesting id and unknown for any other id until the address is approved.
    void linkRequestPendingApprovedThenSecretAccepted() {
        ServerFixture f;
        QVERIFY(f.start());
        auto r =
            f.call("POST", "/lan/request-link", {}, R"({"parentDeviceId":"parent-1","parentLabel":"Bố"})");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, QByteArray(R"({"status":"pending"})"));
        QCOMPARE(f.events.size(), 1);
        QCOMPARE(f.events.at(0).first, QStringLiteral("lan_link_request"));
        QCOMPARE(f.events.at(0).second.toMap(),
                 (QVariantMap{{QStringLiteral("parentDeviceId"), QStringLiteral("parent-1")},
                              {QStringLiteral("parentLabel"), QStringLiteral("Bố")},
                              {QStringLiteral("parentIp"), QStringLiteral("127.0.0.1")}}));

        r = f.call("GET", "/lan/link-status?parentDeviceId=parent-1");
        QVERIFY(r);
        QCOMPARE(r->body, QByteArray(R"({"status":"pending"})"));
        r = f.call("GET", "/lan/link-status?parentDeviceId=someone-else");
        QVERIFY(r);
        QCOMPARE(r->body, QByteArray(R"({"status":"unknown"})"));

        // The person at the PC says yes.
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            auto trust = co_await LanTrustStore::create();
            co_await trust.approve(QStringLiteral("127.0.0.1"));
        });
        r = f.call("GET", "/lan/link-status?parentDeviceId=someone-else"); // judged by address only
        QVERIFY(r);
        const QString secret = r->json().value(QStringLiteral("lanSecret")).toString();
        QCOMPARE(secret.size(), 32);
        QCOMPARE(r->body, QByteArray(R"({"status":"approved","lanSecret":")") + secret.toUtf8() + "\"}");
        QCOMPARE(secret, f.lanSecret());

        r = f.call("GET", kSecureRoute, {tokenHeader(secret)});
        QVERIFY(r);
        QCOMPARE(r->status, 200);

        // Asking again once approved hands the secret back and records nothing.
        const QByteArray before = AtomicFile::read(LanTrustStore::filePath()).value_or(QByteArray());
        r = f.call("POST", "/lan/request-link", {}, R"({"parentDeviceId":"parent-1"})");
        QVERIFY(r);
        QCOMPARE(r->body,
                 QByteArray(R"({"status":"already_approved","lanSecret":")") + secret.toUtf8() + "\"}");
        QCOMPARE(AtomicFile::read(LanTrustStore::filePath()).value_or(QByteArray()), before);
        QCOMPARE(f.events.size(), 1);
    }

    // A null parentLabel is replaced by the default label. The stored pending request also records
    // the peer IP.
    void linkRequestWithoutLabelGetsTheDefault() {
        ServerFixture f;
        QVERIFY(f.start());
        const auto r =
            f.call("POST", "/lan/request-link", {}, R"({"parentDeviceId":"p","parentLabel":null})");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QList<LanPendingRequest> pending;
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            pending = co_await (co_await LanTrustStore::create()).pendingRequests();
        });
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).parentLabel, QStringLiteral("Phụ huynh"));
        QCOMPARE(pending.at(0).parentIp, QStringLiteral("127.0.0.1"));
    }

    // An empty body is read as an empty object, so it gives the same 400 missing-field error as an
    // empty id. An array, truncated JSON, invalid UTF-8 bytes and a numeric id each give 500.
    // Their messages start with the internal-error prefix, which is why the column holds only the
    // start of the error. A value of the wrong type is therefore not treated as missing.
    void badBodiesAndMissingFields_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("empty body is an empty object")
            << QByteArray("/lan/request-link") << QByteArray() << 400
            << QStringLiteral("Thiếu parentDeviceId hoặc IP.");
        QTest::newRow("empty id") << QByteArray("/lan/request-link") << QByteArray(R"({"parentDeviceId":""})")
                                  << 400 << QStringLiteral("Thiếu parentDeviceId hoặc IP.");
        QTest::newRow("array body") << QByteArray("/lan/request-link") << QByteArray("[1,2]") << 500
                                    << QStringLiteral("Lỗi server nội bộ: ");
        QTest::newRow("invalid json") << QByteArray("/lan/request-link") << QByteArray("{\"parentDeviceId\":")
                                      << 500 << QStringLiteral("Lỗi server nội bộ: ");
        QTest::newRow("malformed utf-8")
            << QByteArray("/lan/request-link") << QByteArray("{\"parentDeviceId\":\"\xc3\x28\"}") << 500
            << QStringLiteral("Lỗi server nội bộ: ");
        QTest::newRow("id of the wrong type")
            << QByteArray("/lan/request-link") << QByteArray(R"({"parentDeviceId":5})") << 500
            << QStringLiteral("Lỗi server nội bộ: ");
    }
    void badBodiesAndMissingFields() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, errorStart);
        ServerFixture f;
        QVERIFY(f.start());
        const auto r = f.call("POST", target, {}, body);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        const QString error = r->json().value(QStringLiteral("error")).toString();
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
        // For a 500 the cause must follow the prefix, and the failure must also be logged with the
        // method and path.
        if (status == 500) {
            QVERIFY(error.size() > errorStart.size()); // the cause follows the prefix
            QVERIFY(!TestLib::loggedLines()
                         .filter(QStringLiteral("[ChildServer] Lỗi xử lý POST /lan/request-link: "))
                         .isEmpty());
        }
        // No row may raise a link event.
        QVERIFY(f.events.isEmpty());
        // The server keeps serving.
        QVERIFY(f.call("GET", "/ping"));
    }

    // link-status with no parentDeviceId, or with an empty one, must give 400 with exactly this
    // body.
    void linkStatusNeedsAnId_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no query") << QByteArray("/lan/link-status");
        QTest::newRow("empty id") << QByteArray("/lan/link-status?parentDeviceId=");
    }
    void linkStatusNeedsAnId() {
        QFETCH(QByteArray, target);
        ServerFixture f;
        QVERIFY(f.start());
        const auto r = f.call("GET", target);
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QCOMPARE(r->body, QByteArray(R"({"error":"Thiếu parentDeviceId."})"));
    }

    // Three requests go out in one write on one connection, and the replies must come back in
    // order on the same socket. /nope without a token gives 401. The connection must then still
    // accept a fourth request.
    void keepAliveAndPipeliningThroughTheServer() {
        ServerFixture f;
        QVERIFY(f.start());
        RawHttpClient c;
        QVERIFY(c.connectTo(f.server->port()));
        c.send(RawHttpClient::request("GET", "/ping") + RawHttpClient::request("GET", "/nope") +
               RawHttpClient::request("GET", "/lan/link-status?parentDeviceId=q"));
        const auto a = c.readResponse();
        const auto b = c.readResponse();
        const auto d = c.readResponse();
        QVERIFY(a && b && d);
        QCOMPARE(a->status, 200);
        QCOMPARE(b->status, 401);
        QCOMPARE(d->body, QByteArray(R"({"status":"unknown"})"));
        c.send(RawHttpClient::request("GET", "/ping"));
        QVERIFY(c.readResponse());
    }

    // A second start while running binds nothing: it reports the same address and keeps the port.
    // stop must close an already open client connection, log, and refuse new connections within
    // the 1000 timeout. A later start must serve /ping again.
    void startStopAndRestart() {
        ServerFixture f;
        QVERIFY(f.start());
        const quint16 port = f.server->port();
        QVERIFY(f.server->isRunning());
        QVERIFY(f.start()); // a second start binds nothing and reports the same address
        QCOMPARE(f.lanIp, QStringLiteral("127.0.0.1"));
        QCOMPARE(f.server->port(), port);

        RawHttpClient open;
        QVERIFY(open.connectTo(port));
        QVERIFY(TestLib::runCoro([&]() -> QCoro::Task<void> { co_await f.server->stop(); }));
        QVERIFY(!f.server->isRunning());
        QVERIFY(open.waitClosed());
        QVERIFY(TestLib::loggedLines().contains(QStringLiteral("[ChildServer] Đã dừng.")));
        RawHttpClient refused;
        QVERIFY(!refused.connectTo(port, 1000));

        QVERIFY(f.start());
        QVERIFY(f.server->isRunning());
        QVERIFY(f.call("GET", "/ping"));
    }

    // Binds a second server to the first server's port. result starts as "unset", so the check
    // that it is empty proves start assigned an empty string. The failure also shows in isRunning
    // and lastError.
    void portInUseIsReportedAsFailure() {
        ServerFixture first;
        QVERIFY(first.start());
        ChildServer::Options options;
        options.bindAddress = QHostAddress::LocalHost;
        options.port = first.server->port();
        ChildServer second(ChildServer::Services{}, options);
        QString result = QStringLiteral("unset");
        QVERIFY(TestLib::runCoro([&]() -> QCoro::Task<void> { result = co_await second.start(); }));
        QVERIFY(result.isEmpty());
        QVERIFY(!second.isRunning());
        QVERIFY(!second.lastError().isEmpty());
    }

    // A loopback address is shown as the "Wi‑Fi" placeholder, while a LAN address is shown as
    // itself.
    void displayAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("Wi‑Fi");
        QTest::newRow("lan") << QStringLiteral("10.0.0.5") << QStringLiteral("10.0.0.5");
    }
    void displayAddress() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        ServerFixture f(QList<LanNetwork::Interface>{{QStringLiteral("eth0"), {address}}});
        // Before start the placeholder is shown whatever interfaces exist.
        QCOMPARE(f.server->_displayLanIp(), QStringLiteral("Wi\u2011Fi")); // not started: no address yet
        QVERIFY(f.start());
        QCOMPARE(f.server->_displayLanIp(), shown);
    }
};

QTEST_GUILESS_MAIN(TestChildServer)
#include "test_child_server.moc"
