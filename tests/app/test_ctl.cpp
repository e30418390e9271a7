/*
 * Runs the command-line controller in-process and checks its exit code, captured output and what a
 * local CannedHttpServer received. Exit code 0 means success, 1 means the child or relay refused
 * or could not be reached, and 2 means a usage error where nothing is sent. Each test gets a fresh
 * TempDataDir as --data-dir, so a secret stored by "link" exists only for later runs in the same
 * test. The static scanWhere is reset by init() before every test and copied into the options of
 * each run, so any scan stays on loopback unless a test points it somewhere else.
 */
#include "canned_http_server.h"
#include "cloud_credentials_store.h"
#include "config.h"
#include "coro_test.h"
#include "ctl.h"
#include "lan_discovery_service.h"
#include "loopback_helpers.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "time_limit_rule.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Result of one console run; code starts at -1 so a run that never sets it fails every comparison
// with 0, 1 or 2.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Common prefix that points the console at the server's host and port and at the temp data folder;
// it returns a list by value, so callers append options and the command with <<.
QStringList hostArgs(const CannedHttpServer& child, const TempDataDir& dir) {
    return {QStringLiteral("--data-dir"), dir.path(),
            QStringLiteral("--host"),     child.host(),
            QStringLiteral("--port"),     QString::number(child.port())};
}

// Broadcast stage only, to one loopback responder; no subnet, so no probe stage.
LanDiscoveryService::Options broadcastOnlyTo(const QString& address, quint16 port) {
    LanDiscoveryService::Options o;
    // A subnet lookup that yields nothing, so the service has only the broadcast targets below to
    // try.
    o.subnetPrefix = []() -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    o.broadcastTargets = QStringList{address};
    o.discoveryPort = port;
    // A 300 ms listening window keeps each scan short while leaving a loopback responder time to
    // answer.
    o.broadcastListenMs = 300;
    return o;
}

} // namespace

// Qt Test runs each private slot as a test, calls init() before each one, and feeds rows from the
// matching _data slot through QFETCH.
class TestCtl final : public QObject {
    Q_OBJECT

    // Where "scan" looks in these tests: one loopback address, never the machine's LAN.
    static inline std::optional<LanDiscoveryService::Options> scanWhere;

    // Runs the console in-process with captured output; short link polling keeps the tests quick.
    static Run ctl(const QStringList& args) {
        Run r;
        runInto(args, r);
        return r;
    }
    // Both streams write straight into r.out and r.err, and r.code is set inside the coroutine.
    static void runInto(const QStringList& args, Run& r) {
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        CtlOptions options;
        options.pollIntervalMs = 50;
        // A link that is never approved makes the console give up within this 2000 ms wait, which
        // bounds how long linkGivesUpWhenNeverApproved takes.
        options.linkWaitMs = 2000;
        // Copied at call time, so a test that reassigns scanWhere before ctl() changes where that
        // run scans.
        options.discovery = scanWhere;
        RUN_CORO([&]() -> QCoro::Task<void> { r.code = co_await runCtl(args, out, err, options); });
        // QTextStream buffers its writes; flushing after the coroutine finishes makes every
        // printed line visible in r.out and r.err before the test compares them.
        out.flush();
        err.flush();
    }

private Q_SLOTS:
    // Every test starts with a scan that stays on loopback, so no mistake can send one onto the real LAN.
    void init() { scanWhere = broadcastOnlyTo(QStringLiteral("127.0.0.6"), 9); }

    void lockSucceedsAndPrintsTheChildsMessage_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }
    // One POST must reach the server. Text mode prints only the child's message, and --json wraps
    // it in an object with success true. stderr must stay empty in both modes.
    void lockSucceedsAndPrintsTheChildsMessage() {
        QFETCH(bool, json);
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(200, QByteArray(R"({"message":"Đã khóa thiết bị."})"));
        QStringList args = hostArgs(child, dir);
        if (json)
            args << QStringLiteral("--json");
        args << QStringLiteral("lock");
        const Run r = ctl(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(child.requests.size(), 1);
        QCOMPARE(child.requests.first().method, QByteArray("POST"));
        // The data folder is fresh and holds no linked secret, so the token header carries the
        // fallback LAN token.
        QCOMPARE(child.requests.first().header("x-morvantel-token"), Config::fallbackLanToken().toUtf8());
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
            QCOMPARE(o.value(QStringLiteral("success")).toBool(), true);
            QCOMPARE(o.value(QStringLiteral("message")).toString(), QStringLiteral("Đã khóa thiết bị."));
        } else {
            QCOMPARE(r.out.trimmed(), QStringLiteral("Đã khóa thiết bị."));
        }
        QVERIFY(r.err.isEmpty());
    }

    void refusalExitsWithOne_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }
    // A 401 reply ends with exit code 1. With --json the failure still goes to stdout as an object
    // with success false and a non-empty error; in text mode stdout stays empty and the error goes
    // to stderr.
    void refusalExitsWithOne() {
        QFETCH(bool, json);
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(401, QByteArray(R"({"error":"Unauthorized"})"));
        QStringList args = hostArgs(child, dir);
        if (json)
            args << QStringLiteral("--json");
        args << QStringLiteral("lock");
        const Run r = ctl(args);
        QCOMPARE(r.code, 1);
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
            // The default of true means a missing "success" key fails the check instead of
            // passing.
            QCOMPARE(o.value(QStringLiteral("success")).toBool(true), false);
            QVERIFY(!o.value(QStringLiteral("error")).toString().isEmpty());
        } else {
            QVERIFY(r.out.isEmpty());
            QVERIFY(!r.err.trimmed().isEmpty());
        }
    }

    // The server is destroyed at the end of the inner block, so its port was valid a moment ago
    // and now nobody listens there; the result is 1, not the usage code 2.
    void unreachableChildExitsWithOne() {
        TempDataDir dir;
        quint16 port = 0;
        {
            CannedHttpServer gone;
            QVERIFY(gone.listen());
            port = gone.port();
        }
        const Run r = ctl({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--host"),
                           QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
                           QStringLiteral("status")});
        QCOMPARE(r.code, 1);
    }

    // Each row is an argument list the console must reject before contacting anyone. These include
    // conflicting targets (--host with --cloud), commands that need a LAN host (link, scan with
    // --host given), missing or non-numeric arguments, a rules file that does not exist, and
    // unknown commands or options.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no host") << QStringList{QStringLiteral("lock")};
        QTest::newRow("no command") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1")};
        QTest::newRow("unknown command")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("explode")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                                       QStringLiteral("--loud"), QStringLiteral("lock")};
        QTest::newRow("bad port") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                                 QStringLiteral("--port"), QStringLiteral("x"),
                                                 QStringLiteral("lock")};
        QTest::newRow("limit without minutes")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("limit")};
        QTest::newRow("limit not a number")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("limit"),
                           QStringLiteral("lots")};
        QTest::newRow("block without name")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("block")};
        QTest::newRow("rules set missing file")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("rules"),
                           QStringLiteral("set"), QStringLiteral("/nonexistent/rules.json")};
        QTest::newRow("host and cloud")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--cloud"),
                           QStringLiteral("child_1"), QStringLiteral("lock")};
        QTest::newRow("link through the cloud")
            << QStringList{QStringLiteral("--cloud"), QStringLiteral("child_1"), QStringLiteral("link")};
        QTest::newRow("scan with a host")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("scan")};
        QTest::newRow("homework unknown")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("homework"),
                           QStringLiteral("grade")};
    }
    // The server listens only to prove nothing connects. connectionsSeen staying 0 shows that
    // parsing fails before any request is made.
    void usageErrors() {
        QFETCH(QStringList, args);
        TempDataDir dir;
        CannedHttpServer child; // must stay untouched
        QVERIFY(child.listen());
        for (QString& a : args)
            if (a == QStringLiteral("127.0.0.1"))
                a = child.host();
        // --port is appended to every row, even those without --host or with the command already
        // given, so each row is judged with a valid port present.
        args << QStringLiteral("--port") << QString::number(child.port());
        const Run r = ctl(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("Usage: ctl")));
        QCOMPARE(child.connectionsSeen, 0);
    }

    // "limit" does a read-modify-write. It GETs the stored rule, changes dailyLimitMinutes from 60
    // to 90, and POSTs the rule back to the same path, so blockedApps and kioskMode survive
    // unchanged.
    void limitChangesOnlyTheLimit() {
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        TimeLimitRule stored;
        stored.dailyLimitMinutes = 60;
        stored.blockedApps = {QStringLiteral("game.exe")};
        stored.kioskMode = true;
        const QByteArray storedJson = stored.toJson().toJson();
        // The reply is chosen by method: GET gets the stored rule's JSON and POST gets a
        // confirmation message.
        child.setHandler([&](const CannedHttpServer::Request& req) {
            CannedHttpServer::Reply reply;
            reply.body = req.method == "GET" ? storedJson : QByteArray(R"({"message":"Đã lưu."})");
            return reply;
        });
        const Run r = ctl(hostArgs(child, dir) << QStringLiteral("limit") << QStringLiteral("90"));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), QStringLiteral("Đã lưu."));
        QCOMPARE(child.requests.size(), 2);
        QCOMPARE(child.requests[0].method, QByteArray("GET"));
        QCOMPARE(child.requests[1].method, QByteArray("POST"));
        QCOMPARE(child.requests[0].path(), child.requests[1].path());
        const auto sent = TimeLimitRule::fromJson(QJsonDocument::fromJson(child.requests[1].body).object());
        QVERIFY(sent.has_value());
        TimeLimitRule expected = stored;
        expected.dailyLimitMinutes = 90;
        // Both sides are serialised through TimeLimitRule, so field order and defaults match and
        // only a real value change shows up.
        QCOMPARE(sent->toJson().toJson(), expected.toJson().toJson());
    }

    // If the GET fails with 500, the console stops with 1 after that single request, so no rule is
    // POSTed when the current one is unknown.
    void limitStopsWhenTheRulesCannotBeRead() {
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(500, QByteArray(R"({"error":"boom"})"));
        const Run r = ctl(hostArgs(child, dir) << QStringLiteral("limit") << QStringLiteral("90"));
        QCOMPARE(r.code, 1);
        QCOMPARE(child.requests.size(), 1);
        QCOMPARE(child.requests.first().method, QByteArray("GET"));
    }

    // "link" asks the child to link, then polls link-status until approved. The secret it receives
    // must never be printed and must not appear in plain form in settings.json. A later "lock" in
    // the same data folder then sends it as the token.
    void linkStoresTheSecretSealedAndUsesIt() {
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        const QByteArray secret("s3cr3t-lan-key-0123456789");
        int polls = 0;
        child.setHandler([&](const CannedHttpServer::Request& req) {
            CannedHttpServer::Reply reply;
            // Requests are routed by path: request-link always answers pending, and every other
            // path gets the lock confirmation.
            if (req.path() == "/lan/request-link")
                reply.body = R"({"status":"pending"})";
            else if (req.path() == "/lan/link-status")
                reply.body = ++polls < 2
                                 ? QByteArray(R"({"status":"pending"})")
                                 : QByteArray(R"({"status":"approved","lanSecret":")") + secret + "\"}";
            else
                reply.body = R"({"message":"Đã khóa thiết bị."})";
            return reply;
        });
        const Run linked = ctl(hostArgs(child, dir) << QStringLiteral("link"));
        QCOMPARE(linked.code, 0);
        QCOMPARE(polls, 2);
        QVERIFY(!linked.out.contains(QString::fromUtf8(secret)));
        QVERIFY(!linked.err.contains(QString::fromUtf8(secret)));
        QVERIFY(linked.out.contains(QStringLiteral("Linked")));

        QFile settingsFile(dir.file(QStringLiteral("settings.json")));
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        const QByteArray onDisk = settingsFile.readAll();
        QVERIFY(onDisk.contains("morvantel_ctl_lan_secret"));
        // The settings key exists but the raw secret bytes do not, so the value is stored sealed.
        QVERIFY(!onDisk.contains(secret));

        // Cleared so the count below holds only the lock run's request.
        child.requests.clear();
        const Run locked = ctl(hostArgs(child, dir) << QStringLiteral("lock"));
        QCOMPARE(locked.code, 0);
        QCOMPARE(child.requests.size(), 1);
        QCOMPARE(child.requests.first().header("x-morvantel-token"), secret);
    }

    // The relay carries the same command with the parent's stored credentials; without them nothing is sent.
    void cloudModeGoesThroughTheRelay() {
        TempDataDir dir;
        CannedHttpServer relay;
        QVERIFY(relay.listen());
        relay.setReply(200, QByteArray(R"({"message":"Đã khóa thiết bị."})"));
        // The relay's origin is stored under the cloud URL key, which is where the console looks
        // for the relay.
        dir.settings().setString(QStringLiteral("morvantel_cloud_url"), relay.origin());
        const QStringList args{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--cloud"),
                               QStringLiteral("child_42"), QStringLiteral("lock")};

        const Run noCredentials = ctl(args);
        // The first run happens before any credentials are stored: it fails with 1 and never
        // connects to the relay.
        QCOMPARE(noCredentials.code, 1);
        QCOMPARE(relay.connectionsSeen, 0);

        QString parentId;
        // Stores a parent token through the credentials store and reads back the parentId, which
        // the relay envelope must carry.
        RUN_CORO([&]() -> QCoro::Task<void> {
            CloudCredentialsStore creds = co_await CloudCredentialsStore::create(dir.settings());
            CO_VERIFY(creds.setParentToken(QStringLiteral("tok-1")));
            parentId = creds.parentId();
        });
        const Run r = ctl(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), QStringLiteral("Đã khóa thiết bị."));
        QCOMPARE(relay.requests.size(), 1);
        QCOMPARE(relay.requests.first().path(), QByteArray("/api/v1/parent/relay"));
        // The envelope names the child from --cloud, the parent's id and token, and the method and
        // path the same command would use on the LAN.
        const QJsonObject envelope = QJsonDocument::fromJson(relay.requests.first().body).object();
        QCOMPARE(envelope.value(QStringLiteral("childId")).toString(), QStringLiteral("child_42"));
        QCOMPARE(envelope.value(QStringLiteral("parentId")).toString(), parentId);
        QCOMPARE(envelope.value(QStringLiteral("parentToken")).toString(), QStringLiteral("tok-1"));
        QCOMPARE(envelope.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(envelope.value(QStringLiteral("path")).toString(), QStringLiteral("/lock"));
    }

    void scanPrintsEachChildFound_data() {
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("answers");
        QTest::newRow("text") << false << true;
        QTest::newRow("json") << true << true;
        QTest::newRow("nobody answers") << false << false;
    }
    void scanPrintsEachChildFound() {
        QFETCH(bool, json);
        QFETCH(bool, answers);
        TempDataDir dir;
        TestLib::DiscoveryAnswerer child;
        QVERIFY(child.bind(QStringLiteral("127.0.0.6")));
        child.answers = {answers ? QByteArray(R"(MORVANTEL_HERE:{"childName":"An","port":7300})")
                                 : QByteArray("HELLO")};
        // Replaces init()'s default port with the answerer's real port for this run only.
        scanWhere = broadcastOnlyTo(QStringLiteral("127.0.0.6"), child.port());
        QStringList args{QStringLiteral("--data-dir"), dir.path()};
        if (json)
            args << QStringLiteral("--json");
        const Run r = ctl(args << QStringLiteral("scan"));
        if (!answers) {
            // Without a subnet the probe stage cannot run: with nothing found that is the failure shown.
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(LanDiscoveryService::kNoSubnetError), qPrintable(r.err));
            return;
        }
        QCOMPARE(r.code, 0);
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed().toUtf8()).object();
            // The whole object is compared: ip comes from the address that answered, and port and
            // childName come from the payload.
            QCOMPARE(o, (QJsonObject{{QStringLiteral("ip"), QStringLiteral("127.0.0.6")},
                                     {QStringLiteral("port"), 7300},
                                     {QStringLiteral("childName"), QStringLiteral("An")}}));
        } else {
            // Text output lists each child as "name @ ip:port" first and ends with a count
            // summary.
            QVERIFY2(r.out.startsWith(QStringLiteral("An @ 127.0.0.6:7300\n")), qPrintable(r.out));
            QVERIFY(r.out.contains(QStringLiteral("1 found")));
        }
    }

    // Every reply says pending. After the link wait runs out the console exits with 1, having
    // printed that it was waiting, and stores no secret under the key built from this host and
    // port.
    void linkGivesUpWhenNeverApproved() {
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(200, QByteArray(R"({"status":"pending"})"));
        const Run r = ctl(hostArgs(child, dir) << QStringLiteral("link"));
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(QStringLiteral("Waiting")));
        QVERIFY(!dir.settings().containsKey(ctlLanSecretKey(child.host(), child.port())));
    }
};

// Generates main() without a GUI application; the .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCtl)
#include "test_ctl.moc"
