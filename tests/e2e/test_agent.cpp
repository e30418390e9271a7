/*
 * Runs the built program as a separate process and checks it end to end. Each test slot gives the
 * program a fresh temporary data folder, then talks to it over HTTP on loopback, over UDP
 * discovery, or through a second run of the program. It checks status codes, JSON bodies, console
 * text and files left in the folder. Requests go out only after startAgent succeeds, because the
 * API and discovery ports are read from the ProgramRun afterwards. Several tests run two programs
 * on one folder one after the other, so the second run sees what the first stored.
 */
#include "config.h"
#include "coro_test.h"
#include "program_run.h"
#include "raw_http_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>

using namespace TestLib;

namespace {

// Builds one raw header line, "name: value", from the shared header name and a token. Tests pass
// these lines in the headers list given to http, so an empty list means the request carries no
// token at all.
QByteArray tokenHeader(const QString& token) {
    return kTokenHeader + ": " + token.toUtf8();
}

// The keys of a flat JSON object in the order they appear in its text.
QStringList keyOrder(const QByteArray& body) {
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("\"([A-Za-z]+)\"\\s*:"));
    auto it = key.globalMatch(QString::fromUtf8(body));
    while (it.hasNext())
        keys.append(it.next().captured(1));
    return keys;
}

} // namespace

class TestAgent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QJsonObject does not keep the order of keys. So the order is checked on the raw body with
    // keyOrder, while the values are read through json().
    void pingAnswersWithItsKeyOrder() {
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        // No headers are passed, so this also shows that the ping route answers without a token.
        const auto reply = http(agent.apiPort, "GET", "/ping");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(keyOrder(reply->body),
                 (QStringList{QStringLiteral("status"), QStringLiteral("childName"), QStringLiteral("lanIp"),
                              QStringLiteral("deviceName"), QStringLiteral("pairingCode"),
                              QStringLiteral("deviceId"), QStringLiteral("serverVersion")}));
        const QJsonObject json = reply->json();
        QCOMPARE(json.value(QStringLiteral("status")).toString(), QStringLiteral("online"));
        QCOMPARE(json.value(QStringLiteral("childName")).toString(), QStringLiteral("Bé"));
        // Only the length of the pairing code is checked, because its characters are not fixed.
        QCOMPARE(json.value(QStringLiteral("pairingCode")).toString().size(), 6);
    }

    // Every row requests a path that no route serves. The expected status shows whether
    // authentication stopped the request (401) or let it through to routing (404).
    void authenticationOnLoopback_data() {
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QList<QByteArray>{} << 401;
        QTest::newRow("wrong token") << QList<QByteArray>{tokenHeader(QStringLiteral("0123456789abcdef"))}
                                     << 401;
        // Past authentication, a path no route serves is a 404.
        QTest::newRow("fallback token") << QList<QByteArray>{tokenHeader(Config::fallbackLanToken())} << 404;
    }
    void authenticationOnLoopback() {
        QFETCH(QList<QByteArray>, headers);
        QFETCH(int, status);
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        const auto reply = http(agent.apiPort, "GET", "/no-such-route", headers);
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        // The error text tells the two outcomes apart: a refusal that asks for link approval on
        // the child's machine, or a message naming the unknown path.
        if (status == 401)
            QCOMPARE(reply->json().value(QStringLiteral("error")).toString(),
                     QStringLiteral("Unauthorized. Cần đồng ý liên kết trên máy trẻ trước."));
        else
            QCOMPARE(reply->json().value(QStringLiteral("error")).toString(),
                     QStringLiteral("Endpoint không tồn tại: /no-such-route"));
    }

    // Walks through the whole link handshake. The parent's request stays pending until a second
    // run of the program, on the same data folder, approves the address. After that, link-status
    // hands out a secret, and that secret opens authenticated routes.
    void linkRequestApprovedFromTheCommandLine() {
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        const QByteArray request = R"({"parentDeviceId":"parent-1","parentLabel":"Bố"})";
        // request-link is reached with no token, as a parent that is not yet linked would do.
        auto reply = http(agent.apiPort, "POST", "/lan/request-link", {}, request);
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(reply->json(), (QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}}));
        // Nobody at the PC confirmed it: still pending.
        reply = http(agent.apiPort, "GET", "/lan/link-status?parentDeviceId=parent-1");
        QVERIFY(reply);
        QCOMPARE(reply->json().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QVERIFY(agent.out().contains(QStringLiteral("đang chờ xác nhận")));

        // Uses the same temporary folder as the running agent. Its output has to name the parent
        // label, address and device id of the request the agent received.
        ProgramRun approve(dir);
        QVERIFY(approve.runToEnd({QStringLiteral("approve-link"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--data-dir"), approve.dataDir()}));
        QCOMPARE(approve.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(approve.process().exitCode(), 0);
        QVERIFY2(approve.out().contains(QStringLiteral("Pending link request from Bố (127.0.0.1, parent-1)")),
                 qPrintable(approve.out()));
        QVERIFY(approve.out().contains(QStringLiteral("Approved 127.0.0.1")));

        reply = http(agent.apiPort, "GET", "/lan/link-status?parentDeviceId=parent-1");
        QVERIFY(reply);
        // Once approved, the body carries exactly two keys, status then lanSecret, in that order.
        QCOMPARE(keyOrder(reply->body), (QStringList{QStringLiteral("status"), QStringLiteral("lanSecret")}));
        QCOMPARE(reply->json().value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
        const QString secret = reply->json().value(QStringLiteral("lanSecret")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(secret).hasMatch(),
                 qPrintable(secret));
        // The secret must never appear in the agent's own console output.
        QVERIFY(!agent.out().contains(secret));

        // A 404 rather than a 401 proves the secret got past authentication.
        reply = http(agent.apiPort, "GET", "/no-such-route", {tokenHeader(secret)});
        QVERIFY(reply);
        QCOMPARE(reply->status, 404);

        // Sending the same request again after approval returns already_approved with the same
        // secret, instead of opening a new pending request.
        reply = http(agent.apiPort, "POST", "/lan/request-link", {}, request);
        QVERIFY(reply);
        QCOMPARE(reply->json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("already_approved"));
        QCOMPARE(reply->json().value(QStringLiteral("lanSecret")).toString(), secret);
    }

    // No agent runs here. approve-link still exits 0, reports that nothing was pending, and writes
    // the address into the approved list of the trust file in the data folder.
    void approveLinkWithoutPendingRequest() {
        QTemporaryDir dir;
        ProgramRun approve(dir);
        QVERIFY(approve.runToEnd({QStringLiteral("approve-link"), QStringLiteral("192.168.1.44"),
                                  QStringLiteral("--data-dir"), approve.dataDir()}));
        QCOMPARE(approve.process().exitCode(), 0);
        QVERIFY2(approve.out().contains(QStringLiteral("No pending link request from 192.168.1.44")),
                 qPrintable(approve.out()));
        QFile trust(approve.dataDir() + QStringLiteral("/morvantel_lan_trust.json"));
        QVERIFY(trust.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(trust.readAll()).object();
        QCOMPARE(json.value(QStringLiteral("approved")).toArray(),
                 QJsonArray{QStringLiteral("192.168.1.44")});
    }

    void discoveryAnsweredWithTheApiPort() {
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        QVERIFY(agent.discoveryPort != 0);
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
        // The query has a leading space and a trailing newline, and the agent is still expected to
        // answer it.
        asker.writeDatagram(QByteArrayLiteral(" MORVANTEL_DISCOVER?\n"), QHostAddress::LocalHost,
                            agent.discoveryPort);
        // UDP gives no reply on demand, so the test polls for a datagram for up to 10000 ms.
        QVERIFY(TestLib::waitUntil([&] { return asker.hasPendingDatagrams(); }, 10000));
        const QByteArray data = asker.receiveDatagram().data();
        QVERIFY2(data.startsWith("MORVANTEL_HERE:"), data.constData());
        // mid(15) skips the 15-character "MORVANTEL_HERE:" prefix, which leaves the JSON payload.
        const QJsonObject json = QJsonDocument::fromJson(data.mid(15)).object();
        QCOMPARE(json.value(QStringLiteral("port")).toInt(), int(agent.apiPort));
        QCOMPARE(json.value(QStringLiteral("childName")).toString(), QStringLiteral("Bé"));
    }

    // Sends three malformed requests, each on its own connection. Then a plain ping and the
    // process state show the agent kept running and serving.
    void badRequestsLeaveTheAgentAnswering() {
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        {
            RawHttpClient client;
            QVERIFY(client.connectTo(agent.apiPort));
            // A Content-Length of 104857600 bytes is declared and no body is sent. The 413 is
            // therefore decided from the headers alone.
            client.send("POST /lan/request-link HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n");
            const auto reply = client.readResponse();
            QVERIFY(reply);
            QCOMPARE(reply->status, 413);
        }
        {
            RawHttpClient client;
            QVERIFY(client.connectTo(agent.apiPort));
            client.send(QByteArray("\x16\x03\x01\x00\xff garbage \x00\x01\r\n\r\n", 24));
            const auto reply = client.readResponse();
            // The agent may answer 400 or simply drop the connection. So the status is checked
            // only if a reply arrived, but the connection must close either way.
            if (reply)
                QCOMPARE(reply->status, 400);
            QVERIFY(client.waitClosed());
        }
        {
            // A body that is not JSON reaches the route and is answered as a failure of that request only.
            const auto reply = http(agent.apiPort, "POST", "/lan/request-link", {}, "{not json");
            QVERIFY(reply);
            QCOMPARE(reply->status, 500);
        }
        const auto ping = http(agent.apiPort, "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->status, 200);
        QCOMPARE(agent.process().state(), QProcess::Running);
    }

    void stopsCleanlyOnSignal_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // For both signals the agent must exit normally with code 0, print the stop line of both of
    // its parts, and release its API port.
    void stopsCleanlyOnSignal() {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        // The port is copied before the process ends, for the rebind check afterwards.
        const quint16 port = agent.apiPort;
        QVERIFY(agent.sendSignal(signalNumber));
        QVERIFY(agent.waitFinished());
        QCOMPARE(agent.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.process().exitCode(), 0);
        QVERIFY2(agent.out().contains(QStringLiteral("[ChildServer] Đã dừng.")), qPrintable(agent.out()));
        QVERIFY(agent.out().contains(QStringLiteral("[HeadlessAgent] Đã dừng.")));
        // The port was given back.
        QTcpServer again;
        // Listening on the same loopback port succeeds only if the agent closed its socket.
        QVERIFY(again.listen(QHostAddress::LocalHost, port));

        // The agent stored its role in the data folder (and mirrored it).
        QFile settings(agent.dataDir() + QStringLiteral("/settings.json"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(settings.readAll())
                     .object()
                     .value(QStringLiteral("morvantel_role"))
                     .toString(),
                 QStringLiteral("child"));
        QFile mirror(agent.mirrorFile());
        QVERIFY(mirror.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(mirror.readAll()).object().value(QStringLiteral("Role")).toString(),
                 QStringLiteral("child"));
    }

    void portInUseEndsWithExitCodeOne_data() {
        QTest::addColumn<bool>("bindLoopback");
        QTest::newRow("loopback") << true;
        QTest::newRow("every interface (default)") << false;
    }
    void portInUseEndsWithExitCodeOne() {
        QFETCH(bool, bindLoopback);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(holder.serverPort());
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QStringList args{QStringLiteral("agent"),
                         QStringLiteral("--data-dir"),
                         agent.dataDir(),
                         QStringLiteral("--api-port"),
                         port,
                         QStringLiteral("--discovery-port"),
                         QStringLiteral("0")};
        if (bindLoopback)
            args << QStringLiteral("--bind") << QStringLiteral("127.0.0.1");
        QVERIFY(agent.runToEnd(args));
        QCOMPARE(agent.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.process().exitCode(), 1);
        QVERIFY2(agent.err().contains(QStringLiteral("the API port ") + port + QStringLiteral(" is in use")),
                 qPrintable(agent.err()));
    }

    // Rows cover an unknown mode word, a port above 65535, and an option the program does not
    // know.
    void commandLineMistakesExitWithTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown mode") << QStringList{QStringLiteral("serve")};
        QTest::newRow("bad port") << QStringList{QStringLiteral("agent"), QStringLiteral("--api-port"),
                                                 QStringLiteral("99999")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("agent"), QStringLiteral("--fast")};
    }
    void commandLineMistakesExitWithTwo() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        ProgramRun run(dir);
        QVERIFY(run.runToEnd(args));
        QCOMPARE(run.process().exitCode(), 2);
        QVERIFY(run.err().contains(QStringLiteral("Usage: quendoral")));
        // The usage text goes to stderr only, and stdout stays empty.
        QVERIFY(run.out().isEmpty());
    }

    void helpListsTheModes() {
        QTemporaryDir dir;
        ProgramRun run(dir);
        QVERIFY(run.runToEnd({QStringLiteral("--help")}));
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY(run.out().contains(QStringLiteral("approve-link IP")));
        QVERIFY(run.out().contains(QStringLiteral("agent")));
    }

    // A lock set through the API must still hold after the agent stops and a new agent starts on
    // the same folder. It must also carry a reason text and be removable with unlock.
    void manualLockSurvivesARestart() {
        QTemporaryDir dir;
        const QByteArray token = tokenHeader(Config::fallbackLanToken());
        {
            ProgramRun agent(dir);
            QVERIFY(agent.startAgent());
            const auto locked = http(agent.apiPort, "POST", "/lock", {token});
            QVERIFY(locked);
            QCOMPARE(locked->status, 200);
            QCOMPARE(locked->json(),
                     (QJsonObject{{QStringLiteral("message"), QStringLiteral("Đã khóa thiết bị.")}}));
            const auto status = http(agent.apiPort, "GET", "/status/lite", {token});
            QVERIFY(status);
            QCOMPARE(status->json().value(QStringLiteral("isLocked")).toBool(), true);
            // The first agent is stopped normally, and must exit with code 0, before the second
            // one starts on the same folder.
            QVERIFY(agent.sendSignal(SIGTERM));
            QVERIFY(agent.waitFinished());
            QCOMPARE(agent.process().exitCode(), 0);
        }
        ProgramRun again(dir);
        QVERIFY(again.startAgent());
        // The stored lock is restored by the first evaluation, which runs alongside the start.
        QJsonObject status;
        // A failed request becomes an empty object, which reads as unlocked. Polling therefore
        // continues until isLocked is true or 10000 ms pass.
        QVERIFY(TestLib::waitUntil(
            [&] {
                const auto reply = http(again.apiPort, "GET", "/status/lite", {token});
                status = reply ? reply->json() : QJsonObject();
                return status.value(QStringLiteral("isLocked")).toBool();
            },
            10000));
        QVERIFY(!status.value(QStringLiteral("lockReasonText")).toString().isEmpty());

        const auto unlocked = http(again.apiPort, "POST", "/unlock", {token});
        QVERIFY(unlocked);
        QCOMPARE(unlocked->status, 200);
        const auto after = http(again.apiPort, "GET", "/status/lite", {token});
        QVERIFY(after);
        QCOMPARE(after->json().value(QStringLiteral("isLocked")).toBool(), false);
    }

    // A rename through the authenticated route must show up at once in both ping and discovery,
    // with no restart.
    void renamedChildIsWhatPingAndDiscoveryTell() {
        QTemporaryDir dir;
        ProgramRun agent(dir);
        QVERIFY(agent.startAgent());
        const auto renamed = http(agent.apiPort, "POST", "/child/name",
                                  {tokenHeader(Config::fallbackLanToken())}, R"({"name":"An"})");
        QVERIFY(renamed);
        QCOMPARE(renamed->status, 200);
        const auto ping = http(agent.apiPort, "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->json().value(QStringLiteral("childName")).toString(), QStringLiteral("An"));
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
        // This query has no surrounding whitespace, unlike the discovery test above.
        asker.writeDatagram(QByteArrayLiteral("MORVANTEL_DISCOVER?"), QHostAddress::LocalHost,
                            agent.discoveryPort);
        QVERIFY(TestLib::waitUntil([&] { return asker.hasPendingDatagrams(); }, 10000));
        const QByteArray data = asker.receiveDatagram().data();
        QCOMPARE(QJsonDocument::fromJson(data.mid(15)).object().value(QStringLiteral("childName")).toString(),
                 QStringLiteral("An"));
    }

    void lostSettingsComeBackFromTheMirror() {
        // The windowed start below needs no display on this platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir dir;
        ProgramRun run(dir);
        // Four entries are written here, and the expected restore line reports 4 items. Adding or
        // removing a key means changing that count as well.
        const QJsonObject mirror{{QStringLiteral("Role"), QStringLiteral("child")},
                                 {QStringLiteral("PinHash"), QStringLiteral("ab12")},
                                 {QStringLiteral("RuleJson"), QStringLiteral("{\"dailyLimitMinutes\":90}")},
                                 {QStringLiteral("ChildName"), QStringLiteral("Minh")}};
        QFile file(run.mirrorFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(mirror).toJson());
        file.close();
        // The window (on the test's offscreen platform) takes one picture and quits: it must come up straight
        // in the child role.
        QVERIFY(run.runToEnd({QStringLiteral("--data-dir"), run.dataDir(), QStringLiteral("--bind"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--api-port"), QStringLiteral("0"),
                              QStringLiteral("--discovery-port"), QStringLiteral("0"),
                              QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("window.png")),
                              QStringLiteral("--screenshot-delay"), QStringLiteral("100")},
                             60000));
        // This run gives no mode word, so it is the windowed start. Its output must report the
        // restore and a line containing page=home.
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY2(
            run.out().contains(QStringLiteral("[SecureBackup] Cấu hình bị xóa — đã phục hồi 4 mục từ HKLM.")),
            qPrintable(run.out()));
        QVERIFY2(run.out().contains(QStringLiteral("page=home")), qPrintable(run.out()));

        // The restored name is the one the agent then serves.
        ProgramRun agent(dir);
        // A new agent on the same folder has to serve the name restored from the mirror.
        QVERIFY(agent.startAgent());
        const auto reply = http(agent.apiPort, "GET", "/ping");
        QVERIFY(reply);
        QCOMPARE(reply->json().value(QStringLiteral("childName")).toString(), QStringLiteral("Minh"));
    }
};

// Runs the slots with a console application object and no GUI.
QTEST_GUILESS_MAIN(TestAgent)
#include "test_agent.moc"
