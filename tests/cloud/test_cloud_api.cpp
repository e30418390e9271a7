/*
 * Exercises CloudApi against a local CannedHttpServer that records each request and answers with a
 * set status and body, or never answers. Each test points the cloud settings at that server
 * through pointCloudAt inside a temporary data directory, awaits the call under RUN_CORO, then
 * checks both the CloudResult (value, or CloudError kind, message, url and description) and the
 * exact request the server saw. Relative calls (post, get, getHealth) build their address from the
 * configured base, while getAbsolute and postAbsolute take a full address and need no settings.
 * Later tests cover the reply-head timeout, a refused port, and ending in-flight calls by dispose
 * or destruction.
 */
#include "canned_http_server.h"
#include "cloud_api.h"
#include "cloud_config.h"
#include "config.h"
#include "coro_test.h"
#include "loopback_helpers.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace std::chrono_literals;

using TestLib::pointCloudAt;

class TestCloudApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whitespace around the stored address is trimmed off, and a blank or empty value falls back
    // to Config::builtInCloudUrl().
    void overrideIsTrimmedAndBlankMeansBuiltIn_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedBase");
        QTest::newRow("spaces around") << QStringLiteral("  https://relay.example/relay \t")
                                       << QStringLiteral("https://relay.example/relay");
        QTest::newRow("only spaces") << QStringLiteral("   ") << Config::builtInCloudUrl();
        QTest::newRow("empty") << QString() << Config::builtInCloudUrl();
    }
    void overrideIsTrimmedAndBlankMeansBuiltIn() {
        QFETCH(QString, stored);
        QFETCH(QString, expectedBase);
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            // A different address is stored first, so a blank second value must actively reset the
            // base to the built-in one; keeping the earlier value would fail the comparisons.
            co_await pointCloudAt(dir.settings(), QStringLiteral("http://before/relay"));
            co_await pointCloudAt(dir.settings(), stored);
            CO_COMPARE(CloudConfig::serverBaseUrl(), expectedBase);
            // apiBase and healthUrl both derive from the same trimmed base: in the first row,
            // apiBase is that base plus "/api/v1" and healthUrl that base plus "/health".
            CO_COMPARE(CloudConfig::apiBase(), expectedBase + QStringLiteral("/api/v1"));
            CO_COMPARE(CloudConfig::healthUrl(), expectedBase + QStringLiteral("/health"));
        });
    }

    // An address that still holds the placeholder host counts as not configured, while a real
    // address does.
    void placeholderMeansNotConfigured() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), QStringLiteral("https://YOUR_VPS_IP/relay"));
            CO_VERIFY(!CloudConfig::isConfigured());
            co_await pointCloudAt(dir.settings(), QStringLiteral("https://relay.example/relay"));
            CO_VERIFY(CloudConfig::isConfigured());
        });
        // lessonDetailUrl is built from Config::contentOrigin, not from the stored cloud address,
        // so id 42 becomes the content origin plus "/api/lesson.php?id=42".
        QCOMPARE(CloudConfig::lessonDetailUrl(42),
                 Config::contentOrigin() + QStringLiteral("/api/lesson.php?id=42"));
    }

    void postSendsJsonAndReturnsObject() {
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        // The reply holds a non-ASCII name, which checks that the response body is decoded as
        // UTF-8.
        server.setReply(200, QByteArrayLiteral("{\"ok\":true,\"childName\":\"Bé Na\"}"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin() + QStringLiteral("/relay"));
            CloudApi api;
            // OrderedJson keeps insertion order, which is what lets the sent body be compared byte
            // for byte below.
            OrderedJson body = OrderedJson::object({{QStringLiteral("parentId"), QStringLiteral("p1")},
                                                    {QStringLiteral("name"), QStringLiteral("Bé")}});
            const CloudResult r = co_await api.post(QStringLiteral("/parent/verify"), body);
            CO_VERIFY(r.ok());
            CO_COMPARE(r.value->value(QLatin1String("childName")).toString(), QStringLiteral("Bé Na"));
            CO_COMPARE(server.requests.size(), 1);
            const auto& req = server.requests.first();
            CO_COMPARE(req.method, QByteArray("POST"));
            // The relative path is appended after the base path "/relay" and the "/api/v1" prefix.
            CO_COMPARE(req.target, QByteArray("/relay/api/v1/parent/verify"));
            CO_COMPARE(req.header("content-type"), QByteArray("application/json; charset=utf-8"));
            CO_COMPARE(req.body, QByteArray("{\"parentId\":\"p1\",\"name\":\"B\xc3\xa9\"}"));
            // Content-Length must equal the byte count of the UTF-8 body, which is one more than
            // its character count here.
            CO_COMPARE(req.header("content-length"), QByteArray::number(req.body.size()));
        });
    }

    // Rows map a failing reply to an error kind: a non-2xx status with a JSON object gives
    // Kind::http, using the "error" field only when it is text and "HTTP <status>" otherwise. A
    // body that is not a JSON object, is empty or is invalid UTF-8 gives Kind::format, even at 200
    // and even at 502. An empty message column means the text is not checked.
    void postFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using K = CloudError::Kind;
        QTest::newRow("403 with error") << 403 << QByteArray("{\"error\":\"Sai mã truy cập\"}")
                                        << int(K::http) << QStringLiteral("Sai mã truy cập");
        QTest::newRow("500 without error")
            << 500 << QByteArray("{\"detail\":1}") << int(K::http) << QStringLiteral("HTTP 500");
        QTest::newRow("error not text")
            << 400 << QByteArray("{\"error\":7}") << int(K::http) << QStringLiteral("HTTP 400");
        QTest::newRow("502 html") << 502 << QByteArray("<html>Bad gateway</html>") << int(K::format)
                                  << QString();
        QTest::newRow("200 array") << 200 << QByteArray("[1,2]") << int(K::format) << QString();
        QTest::newRow("200 empty") << 200 << QByteArray() << int(K::format) << QString();
        QTest::newRow("200 bad utf8") << 200 << QByteArray("{\"a\":\"\xff\"}") << int(K::format) << QString();
    }
    void postFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        server.setReply(status, body);
        RUN_CORO([&]() -> QCoro::Task<void> {
            // No "/relay" path is added here, so the expected error url starts straight at the
            // server origin.
            co_await pointCloudAt(dir.settings(), server.origin());
            CloudApi api;
            const CloudResult r = co_await api.post(QStringLiteral("/parent/link"), OrderedJson::object());
            CO_VERIFY(!r.ok());
            CO_COMPARE(int(r.error->kind), kind);
            if (!message.isEmpty())
                CO_COMPARE(r.error->message, message);
            // The error url is the full request address including the /api/v1 prefix, and
            // description() must carry it.
            CO_COMPARE(r.error->url, server.origin() + QStringLiteral("/api/v1/parent/link"));
            CO_VERIFY(r.error->description().contains(r.error->url));
        });
    }

    // A GET puts the query in the request target, percent-encodes reserved characters and sends no
    // body, while the resulting error text leaves the query out.
    void getSendsQueryButErrorsNeverShowIt() {
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        server.setReply(401, QByteArrayLiteral("{\"error\":\"Hết phiên\"}"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin());
            CloudApi api;
            CloudApi::Query query;
            query.append(qMakePair(QStringLiteral("parentId"), QStringLiteral("dev_1")));
            // The token holds '+', '&' and '=', which must be escaped so the server does not read
            // them as separators or, for '+', as a space.
            query.append(qMakePair(QStringLiteral("parentToken"), QStringLiteral("a+b&c=d")));
            const CloudResult r = co_await api.get(QStringLiteral("/parent/children"), query);
            CO_VERIFY(!r.ok());
            CO_COMPARE(r.error->message, QStringLiteral("Hết phiên"));
            CO_COMPARE(server.requests.first().method, QByteArray("GET"));
            CO_COMPARE(server.requests.first().target,
                       QByteArray("/api/v1/parent/children?parentId=dev_1&parentToken=a%2Bb%26c%3Dd"));
            CO_VERIFY(server.requests.first().body.isEmpty());
            // The token travels in the query; an error text may be logged, so it must not carry it.
            CO_VERIFY(!r.error->description().contains(QLatin1String("a+b")));
            CO_VERIFY(!r.error->description().contains(QLatin1String("parentToken")));
        });
    }

    // Unlike relative calls, a non-2xx status here reports "HTTP <status>" even when the body has
    // a text "error" field, and any non-object body gives the format message whatever the status.
    void getAbsolute_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("object") << 200 << QByteArray("{\"lessons\":[]}") << true << QString();
        QTest::newRow("array") << 200 << QByteArray("[{}]") << false
                               << QStringLiteral("Phản hồi không hợp lệ");
        QTest::newRow("404 with error")
            << 404 << QByteArray("{\"error\":\"không có bài\"}") << false << QStringLiteral("HTTP 404");
        QTest::newRow("404 array") << 404 << QByteArray("[]") << false
                                   << QStringLiteral("Phản hồi không hợp lệ");
    }
    // No TempDataDir or pointCloudAt: the absolute address is used as given, with no cloud
    // settings involved.
    void getAbsolute() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        CannedHttpServer server;
        QVERIFY(server.listen());
        server.setReply(status, body);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CloudApi api;
            const CloudResult r =
                co_await api.getAbsolute(server.origin() + QStringLiteral("/api/lesson.php?id=3"));
            CO_COMPARE(r.ok(), ok);
            if (!ok)
                CO_COMPARE(r.error->message, message);
            // Path and query pass through unchanged, with no base or /api/v1 prefix added.
            CO_COMPARE(server.requests.first().target, QByteArray("/api/lesson.php?id=3"));
        });
    }

    void postAbsoluteUsesTheGivenAddress() {
        CannedHttpServer server;
        QVERIFY(server.listen());
        server.setReply(200, QByteArrayLiteral("{\"saved\":true}"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            CloudApi api;
            // GCC 12 cannot take a braced list holding QStringLiteral inside a co_await expression.
            const OrderedJson body = OrderedJson::object({{QStringLiteral("id"), 5}});
            const CloudResult r =
                co_await api.postAbsolute(server.origin() + QStringLiteral("/api/complete.php"), body);
            CO_VERIFY(r.ok());
            CO_COMPARE(server.requests.first().target, QByteArray("/api/complete.php"));
            // The body is serialized compactly, with no spaces.
            CO_COMPARE(server.requests.first().body, QByteArray("{\"id\":5}"));
        });
    }

    // A 200 reply must be a JSON object, otherwise the message is "health"; a non-2xx status gives
    // "HTTP <status>" without taking the body's "error" field.
    void health_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("object") << 200 << QByteArray("{\"parents\":3}") << true << QString();
        QTest::newRow("text") << 200 << QByteArray("OK") << false << QStringLiteral("health");
        QTest::newRow("array") << 200 << QByteArray("[]") << false << QStringLiteral("health");
        QTest::newRow("503 not read")
            << 503 << QByteArray("{\"error\":\"bảo trì\"}") << false << QStringLiteral("HTTP 503");
    }
    void health() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        server.setReply(status, body);
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin() + QStringLiteral("/relay"));
            CloudApi api;
            const CloudResult r = co_await api.getHealth();
            CO_COMPARE(r.ok(), ok);
            if (!ok)
                CO_COMPARE(r.error->message, message);
            // The health address is the base plus "/health", outside the "/api/v1" prefix.
            CO_COMPARE(server.requests.first().target, QByteArray("/relay/health"));
        });
    }

    // A server that takes the request but never replies must end the call as Kind::timeout once
    // the reply-head limit passes.
    void slowReplyHeadTimesOut() {
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        CannedHttpServer::Reply never;
        never.never = true;
        server.setReply(never);
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin());
            // Short limits end the hang after about 200 ms; which limit fired is checked through
            // the message below.
            CloudApi api(CloudApi::Limits{5000, 200, 200});
            const CloudResult r = co_await api.post(QStringLiteral("/child/poll"), OrderedJson::object());
            CO_VERIFY(!r.ok());
            CO_COMPARE(int(r.error->kind), int(CloudError::Kind::timeout));
            // description() starts with an exception-style kind name, the same form that
            // CloudErrorText later strips.
            CO_VERIFY(r.error->description().startsWith(QLatin1String("TimeoutException")));
            // The request was on the wire, so this is the reply-head limit, not the connect one.
            CO_VERIFY(r.error->message.contains(QLatin1String("200 ms")));
            // Exactly one request arrived, so the timeout was not followed by another attempt.
            CO_COMPARE(server.requests.size(), 1);
        });
    }

    // Binding a listener and then closing it yields a local port that is most likely free, so
    // connecting to it is refused.
    void refusedConnectionSaysRefused() {
        quint16 freePort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            freePort = probe.serverPort();
        }
        RUN_CORO([&]() -> QCoro::Task<void> {
            CloudApi api;
            const CloudResult r =
                co_await api.getAbsolute(QStringLiteral("http://127.0.0.1:%1/x").arg(freePort));
            CO_VERIFY(!r.ok());
            CO_VERIFY(r.error->description().contains(QLatin1String("refused")));
        });
    }

    // dispose() must end a call already on the wire with Kind::closed, and every later call must
    // fail the same way without sending anything.
    void disposeAbortsInFlightAndRefusesLaterCalls() {
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        CannedHttpServer::Reply never;
        never.never = true;
        server.setReply(never);
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin());
            auto api = std::make_unique<CloudApi>();
            auto pending = api->post(QStringLiteral("/child/poll"), OrderedJson::object());
            // Waiting until the server holds the request makes dispose hit a call that is truly in
            // flight, not one still being set up.
            CO_VERIFY(TestLib::waitUntil([&] { return server.requests.size() == 1; }));
            api->dispose();
            const CloudResult r = co_await pending;
            CO_VERIFY(!r.ok());
            CO_COMPARE(int(r.error->kind), int(CloudError::Kind::closed));
            const CloudResult later =
                co_await api->post(QStringLiteral("/child/poll"), OrderedJson::object());
            CO_COMPARE(int(later.error->kind), int(CloudError::Kind::closed));
            // Still one request: the call made after dispose never reached the server.
            CO_COMPARE(server.requests.size(), 1);
        });
    }

    // Destroying the CloudApi while a call is pending must still complete the awaited task with a
    // failed result.
    void destroyingTheApiEndsItsCalls() {
        TempDataDir dir;
        CannedHttpServer server;
        QVERIFY(server.listen());
        CannedHttpServer::Reply never;
        never.never = true;
        server.setReply(never);
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), server.origin());
            auto api = std::make_unique<CloudApi>();
            auto pending = api->get(QStringLiteral("/parent/children"));
            CO_VERIFY(TestLib::waitUntil([&] { return server.requests.size() == 1; }));
            // The pending task outlives the api object it came from.
            api.reset();
            const CloudResult r = co_await pending;
            CO_VERIFY(!r.ok());
        });
    }
};

// Runs the slots under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestCloudApi)
#include "test_cloud_api.moc"
