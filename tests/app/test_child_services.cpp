/*
 * Exercises the child-side service bundle end to end against fake native and process layers. Each
 * test starts the bundle on loopback with system-chosen ports, then drives it through its HTTP
 * server, discovery socket, event hook or enforcer, and checks the settings, trust store and
 * browser-policy imports it leaves behind. init installs the fakes and a per-test data and temp
 * folder before any start. cleanup shuts down and clears the current bundle and flushes its
 * deferred delete before the fakes go, so no test sees another's bundle, ports or files. The text
 * of every reg import the bundle runs is captured in m_imports.
 */
#include "app_controller.h"
#include "browser_policy.h"
#include "browser_policy_reg.h"
#include "browser_policy_store.h"
#include "browser_policy_writer.h"
#include "child_server.h"
#include "child_services.h"
#include "coro_test.h"
#include "discovery_responder.h"
#include "fake_process_runner.h"
#include "fake_win_native.h"
#include "lan_trust_store.h"
#include "log.h"
#include "log_capture.h"
#include "online_mode_store.h"
#include "raw_http_client.h"
#include "schedule_enforcer.h"
#include "settings_store.h"
#include "system_tools.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

namespace {
// Counts captured log lines with the given prefix; the start tests use it to show each listener's
// prefixed line appears only once, even after repeated starts.
int countLines(const QString& prefix) {
    int n = 0;
    for (const QString& line : TestLib::loggedLines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// Turns the bytes of a written .reg file into text: skips the first two bytes, then joins each
// following pair, low byte first, into one UTF-16 unit, so FF FE 41 00 42 00 gives "AB"; a
// trailing odd byte is dropped because the loop needs i + 1 in range.
QString decodeRegFile(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return text;
}

// Binds to loopback only and asks for port 0 on both sockets so the system picks free ports; tests
// read the real ones back from apiPort() and discoveryPort(), so runs never clash over fixed
// ports.
ChildServicesOptions loopbackOptions() {
    ChildServicesOptions options;
    options.bindAddress = QHostAddress::LocalHost;
    options.apiPort = 0;
    options.discoveryPort = 0;
    return options;
}
} // namespace

class TestChildServices : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // TMPDIR as it was before init, put back in cleanup.
    QByteArray m_previousTmp;
    std::unique_ptr<TempDataDir> m_data;
    std::unique_ptr<FakeWinNative> m_native;
    // Holds a reference to m_native, so cleanup resets it before the fake itself.
    std::unique_ptr<ScopedNative> m_scopedNative;
    std::unique_ptr<FakeProcessRunner> m_runner;
    // Holds a reference to m_runner, so cleanup resets it before the fake runner.
    std::unique_ptr<ScopedProcessRunner> m_scopedRunner;
    // The text of every "reg import", in order.
    QStringList m_imports;

    // Runs the start coroutine and returns the bundle, or nullptr when runCoro reports it did not
    // finish, so callers can QVERIFY the result directly.
    ChildServices* start(ChildServicesOptions options = loopbackOptions()) {
        ChildServices* result = nullptr;
        const bool done =
            TestLib::runCoro([&]() -> QCoro::Task<void> { result = co_await startChildServices(options); });
        return done ? result : nullptr;
    }

    // Awaits the bundle's shutdown; used by tests and by cleanup.
    void shutdown(ChildServices* services) {
        RUN_CORO([&]() -> QCoro::Task<void> { co_await services->shutdown(); });
    }

    // Always true; the event processing is what matters, and the QVERIFY at call sites only marks
    // the step.
    bool policyImportsSettle() {
        // Imports run detached; the fake answers at once, so one pass of the loop finishes them.
        TestLib::processEventsFor(20);
        return true;
    }

private Q_SLOTS:
    void init() {
        // Log capture starts first so lines written during start are counted.
        TestLib::captureLog();
        m_tmp = std::make_unique<QTemporaryDir>();
        m_previousTmp = qgetenv("TMPDIR");
        // Redirects TMPDIR into the per-test folder so temporary files created during the test
        // stay inside it and go away with m_tmp.
        qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
        m_data = std::make_unique<TempDataDir>();
        m_native = std::make_unique<FakeWinNative>();
        // The fake reports this process in the foreground from the start of each test.
        m_native->setForeground(QStringLiteral("explorer.exe"));
        m_scopedNative = std::make_unique<ScopedNative>(*m_native);
        m_runner = std::make_unique<FakeProcessRunner>();
        m_imports.clear();
        // Every process call succeeds at once; a reg import also records its file's text, or an
        // empty string when the file cannot be opened, so m_imports keeps one entry per import.
        m_runner->handler = [this](const ProcessCall& call) {
            if (call.program == QLatin1String("reg") && call.arguments.value(0) == QLatin1String("import")) {
                QFile f(call.arguments.value(1));
                m_imports.append(f.open(QIODevice::ReadOnly) ? decodeRegFile(f.readAll()) : QString());
            }
            return FakeProcessRunner::exited(0);
        };
        m_scopedRunner = std::make_unique<ScopedProcessRunner>(*m_runner);
        // Forces the Windows tools path for the whole test; cleanup hands the choice back with
        // nullopt.
        SystemTools::setWindowsToolsAvailable(true);
        // Clears process-wide state the writer kept from an earlier test.
        BrowserPolicyWriter::resetLastApplied();
    }

    // Tears down in reverse of init: the bundle first, while the fakes and data folder it uses
    // still exist, then the fakes, then the folders and environment.
    void cleanup() {
        if (ChildServices* services = ChildServices::current()) {
            shutdown(services);
            ChildServices::clearCurrent();
        }
        // Lets the disposed bundle go before the next test's data folder exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SystemTools::setWindowsToolsAvailable(std::nullopt);
        m_scopedRunner.reset();
        m_runner.reset();
        m_scopedNative.reset();
        m_native.reset();
        m_data.reset();
        qputenv("TMPDIR", m_previousTmp);
        m_tmp.reset();
        TestLib::stopCapturingLog();
    }

    // Checks one start brings up every service, registers the bundle and its enforcer as current,
    // binds real ports, and passes the stored child name on to the server.
    void startWiresEveryService() {
        m_data->settings().setString(QStringLiteral("morvantel_child_name"), QStringLiteral("Minh"));
        ChildServices* services = start();
        QVERIFY(services);
        QCOMPARE(ChildServices::current(), services);
        QCOMPARE(ScheduleEnforcer::current(), &services->enforcer());
        QVERIFY(services->controller().isMonitoring());
        QVERIFY(services->tracker().isTracking());
        QVERIFY(services->enforcer().isRunning());
        QVERIFY(services->server().isRunning());
        QVERIFY(services->responder().isRunning());
        QVERIFY(services->apiPort() != 0);
        QVERIFY(services->discoveryPort() != 0);
        QCOMPARE(services->lanIp(), services->server().lanIp());
        QCOMPARE(services->childName()->value, QStringLiteral("Minh"));
        QCOMPARE(services->server().services().childNameProvider(), QStringLiteral("Minh"));
        // The policies are brought in line at once, even though nothing was written before: unlocked,
        // removed.
        QVERIFY(policyImportsSettle());
        QVERIFY(!m_imports.isEmpty());
        QCOMPARE(m_imports.first(), BrowserPolicyReg::removalText());
    }

    // A repeated start must hand back the same object and port without binding again; the log
    // counts show each listener started once.
    void secondStartReturnsTheSameBundleAndBindsOnce() {
        ChildServices* first = start();
        QVERIFY(first);
        const quint16 apiPort = first->apiPort();
        ChildServices* second = start();
        QCOMPARE(second, first);
        QCOMPARE(second->apiPort(), apiPort);
        QCOMPARE(countLines(QStringLiteral("[ChildServer] Đang lắng nghe tại")), 1);
        QCOMPARE(countLines(QStringLiteral("[DiscoveryResponder] Đang lắng nghe UDP cổng")), 1);
    }

    void overlappingStartsShareOneBundle() {
        ChildServices* a = nullptr;
        ChildServices* b = nullptr;
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Both are begun before either finishes, as two quick clicks would.
            auto first = startChildServices(loopbackOptions());
            auto second = startChildServices(loopbackOptions());
            // Both awaits must yield the same pointer and only one server line, so the second call
            // must not build a second bundle.
            a = co_await first;
            b = co_await second;
        });
        QVERIFY(a);
        QCOMPARE(b, a);
        QCOMPARE(countLines(QStringLiteral("[ChildServer] Đang lắng nghe tại")), 1);
    }

    // Occupies a loopback port first so the API bind fails; the error must name that port and
    // leave no current bundle or enforcer behind.
    void portInUseFailsAndLeavesNothingRunning() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        ChildServicesOptions options = loopbackOptions();
        options.apiPort = holder.serverPort();
        QString error;
        RUN_CORO([&]() -> QCoro::Task<void> {
            try {
                co_await startChildServices(options);
            } catch (const ChildServicesError& e) {
                error = QString::fromUtf8(e.what());
            }
        });
        QVERIFY2(error.contains(QString::number(holder.serverPort())), qPrintable(error));
        QVERIFY(!ChildServices::current());
        QVERIFY(!ScheduleEnforcer::current());
        // The failed start stored nothing that would stop a later one.
        ChildServices* services = start();
        QVERIFY(services);
        QVERIFY(services->server().isRunning());
    }

    // Saves a browser policy with one allowed site and locks the device by hand, then checks
    // shutdown unlocks, stops every service, clears the stored lock flags, keeps the manual lock
    // setting, removes the browser policies and frees the API port.
    void shutdownStopsEverythingAndReleasesTheDesktop() {
        BrowserPolicy policy;
        policy.enabled = true;
        policy.sites.append(BrowserSite{QStringLiteral("Wiki"), QStringLiteral("wikipedia.org")});
        RUN_CORO([&]() -> QCoro::Task<void> {
            BrowserPolicyStore store = co_await BrowserPolicyStore::create();
            CO_VERIFY(co_await store.save(policy));
        });
        ChildServices* services = start();
        QVERIFY(services);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await services->enforcer().setManualLock(true); });
        QVERIFY(services->controller().isDeviceLocked());
        // The lock-change callback wrote the block policies.
        QVERIFY(TestLib::waitUntil([&] { return m_imports.last() != BrowserPolicyReg::removalText(); }));
        const QStringList hosts = BrowserPolicyReg::allowedHosts(policy);
        // While locked, the last import allows only the hosts derived from the saved policy.
        QCOMPARE(m_imports.last(), BrowserPolicyReg::allowText(hosts));

        shutdown(services);

        QVERIFY(services->isShutDown());
        QVERIFY(!services->enforcer().isRunning());
        QVERIFY(!services->tracker().isTracking());
        QVERIFY(!services->responder().isRunning());
        QVERIFY(!services->server().isRunning());
        QVERIFY(!services->controller().isMonitoring());
        QVERIFY(!services->controller().isDeviceLocked());
        SettingsStore& s = m_data->settings();
        QCOMPARE(s.getBool(QStringLiteral("win_locked")), std::optional<bool>(false));
        QCOMPARE(s.getBool(QStringLiteral("win_kiosk")), std::optional<bool>(false));
        // The parent's manual lock is a setting, not a running service: it is back after the next start.
        QCOMPARE(s.getBool(QStringLiteral("morvantel_manual_lock")), std::optional<bool>(true));
        QCOMPARE(m_imports.last(), BrowserPolicyReg::removalText());
        // The port is free again.
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, services->server().port()));
    }

    // Six rows that must not prompt: the address is missing, empty or not text, there is no
    // payload or it is not a map, and a valid payload arrives under a different event name.
    void linkRequestWithoutUsableAddressPromptsNobody_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariant>("payload");
        const QVariantMap base{{QStringLiteral("parentDeviceId"), QStringLiteral("p1")},
                               {QStringLiteral("parentLabel"), QStringLiteral("Bố")}};
        QVariantMap empty = base;
        empty.insert(QStringLiteral("parentIp"), QString());
        QVariantMap number = base;
        number.insert(QStringLiteral("parentIp"), 42);
        QVariantMap valid = base;
        valid.insert(QStringLiteral("parentIp"), QStringLiteral("192.168.1.9"));
        QTest::newRow("missing parentIp") << QStringLiteral("lan_link_request") << QVariant(base);
        QTest::newRow("empty parentIp") << QStringLiteral("lan_link_request") << QVariant(empty);
        QTest::newRow("parentIp not a text") << QStringLiteral("lan_link_request") << QVariant(number);
        QTest::newRow("no payload") << QStringLiteral("lan_link_request") << QVariant();
        QTest::newRow("payload not a map")
            << QStringLiteral("lan_link_request") << QVariant(QStringLiteral("x"));
        QTest::newRow("another event") << QStringLiteral("parent_linked") << QVariant(valid);
    }
    // Feeds each row straight into the server's event hook, bypassing HTTP, and checks no prompt
    // ran and the trust store approved no address.
    void linkRequestWithoutUsableAddressPromptsNobody() {
        QFETCH(QString, event);
        QFETCH(QVariant, payload);
        ChildServices* services = start();
        QVERIFY(services);
        int prompts = 0;
        services->setLinkRequestPrompt([&](const QVariantMap&) { ++prompts; });
        services->server().services().onEvent(event, payload);
        QCOMPARE(prompts, 0);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const LanTrustStore trust = co_await LanTrustStore::create();
            CO_VERIFY((co_await trust.approvedIps()).isEmpty());
        });
    }

    // Sends a link request over real HTTP with no parentIp in the body; the reply is pending, the
    // prompt sees the payload with the caller's address added, and the trust store keeps it as
    // pending but approves nothing.
    void linkRequestGoesToThePromptAndApprovesNothing() {
        ChildServices* services = start();
        QVERIFY(services);
        QList<QVariantMap> prompted;
        services->setLinkRequestPrompt([&](const QVariantMap& payload) { prompted.append(payload); });

        RawHttpClient client;
        QVERIFY(client.connectTo(services->apiPort()));
        client.send(RawHttpClient::request("POST", "/lan/request-link", {"Content-Type: application/json"},
                                           R"({"parentDeviceId":"parent-7","parentLabel":"Mẹ"})"));
        const auto reply = client.readResponse();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(reply->json().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

        QCOMPARE(prompted.size(), 1);
        const QVariantMap expected{{QStringLiteral("parentDeviceId"), QStringLiteral("parent-7")},
                                   {QStringLiteral("parentLabel"), QStringLiteral("Mẹ")},
                                   {QStringLiteral("parentIp"), QStringLiteral("127.0.0.1")}};
        QCOMPARE(prompted.first(), expected);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const LanTrustStore trust = co_await LanTrustStore::create();
            CO_VERIFY((co_await trust.approvedIps()).isEmpty());
            const auto pending = co_await trust.pendingRequests();
            CO_COMPARE(pending.size(), 1);
            CO_COMPARE(pending.first().parentIp, QStringLiteral("127.0.0.1"));
        });
    }

    // With no prompt set, a valid request is still not approved.
    void linkRequestWithoutPromptStaysPending() {
        ChildServices* services = start();
        QVERIFY(services);
        QVERIFY(!services->hasLinkRequestPrompt());
        services->server().services().onEvent(
            QStringLiteral("lan_link_request"),
            QVariantMap{{QStringLiteral("parentDeviceId"), QStringLiteral("p")},
                        {QStringLiteral("parentLabel"), QStringLiteral("Bố")},
                        {QStringLiteral("parentIp"), QStringLiteral("192.168.1.9")}});
        RUN_CORO([&]() -> QCoro::Task<void> {
            const LanTrustStore trust = co_await LanTrustStore::create();
            CO_VERIFY(!(co_await trust.isApproved(QStringLiteral("192.168.1.9"))));
        });
    }

    // A throwing prompt must not escape _onEvent; its message ends up as the last log line.
    void promptFailureIsSwallowed() {
        ChildServices* services = start();
        QVERIFY(services);
        services->setLinkRequestPrompt([](const QVariantMap&) { throw std::runtime_error("dialog gone"); });
        services->_onEvent(QStringLiteral("lan_link_request"),
                           QVariantMap{{QStringLiteral("parentIp"), QStringLiteral("192.168.1.9")}});
        QVERIFY(TestLib::loggedLines().last().contains(QStringLiteral("dialog gone")));
    }

    // Renaming through the server updates the stored name, the server's name provider and the
    // discovery reply together.
    void renamedChildReachesServerAndDiscovery() {
        ChildServices* services = start();
        QVERIFY(services);
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await services->server().services().onChildNameChanged(QStringLiteral("Lan"));
        });
        QCOMPARE(services->childName()->value, QStringLiteral("Lan"));
        QCOMPARE(services->server().services().childNameProvider(), QStringLiteral("Lan"));
        const QByteArray reply = services->responder().replyPayload();
        // The reply is a prefix, a colon, then JSON; "X:{...}" parses from just after the first
        // colon.
        const QJsonObject json = QJsonDocument::fromJson(reply.mid(reply.indexOf(':') + 1)).object();
        QCOMPARE(json.value(QStringLiteral("childName")).toString(), QStringLiteral("Lan"));
    }

    // Sends a discovery probe over UDP on loopback and checks the answer carries the API port and
    // LAN address the bundle reports.
    void discoveryAnswersWithTheApiPortInUse() {
        ChildServices* services = start();
        QVERIFY(services);
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
        asker.writeDatagram(QByteArrayLiteral("MORVANTEL_DISCOVER?"), QHostAddress::LocalHost,
                            services->discoveryPort());
        QVERIFY(TestLib::waitUntil([&] { return asker.hasPendingDatagrams(); }));
        const QByteArray data = asker.receiveDatagram().data();
        QVERIFY(data.startsWith("MORVANTEL_HERE:"));
        // 15 is the length of the reply prefix checked on the line above.
        const QJsonObject json = QJsonDocument::fromJson(data.mid(15)).object();
        QCOMPARE(json.value(QStringLiteral("port")).toInt(), int(services->apiPort()));
        QCOMPARE(json.value(QStringLiteral("lanIp")).toString(), services->lanIp());
    }

    // Checks false after true, which shows setOnline overwrites the stored flag rather than only
    // setting it.
    void setOnlineStoresTheFlag() {
        ChildServices* services = start();
        QVERIFY(services);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await services->setOnline(true); });
        QCOMPARE(m_data->settings().getBool(QStringLiteral("morvantel_online_mode")),
                 std::optional<bool>(true));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await services->setOnline(false); });
        QCOMPARE(m_data->settings().getBool(QStringLiteral("morvantel_online_mode")),
                 std::optional<bool>(false));
    }

    void clearCurrentAllowsAFreshStart() {
        ChildServices* first = start();
        QVERIFY(first);
        // Watches the first bundle so its deletion can be checked once deferred deletes run.
        QPointer<ChildServices> guard(first);
        shutdown(first);
        ChildServices::clearCurrent();
        QVERIFY(!ChildServices::current());
        // Outside a running event loop a deferred delete waits to be sent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
        QVERIFY(!ScheduleEnforcer::current());
        // A new start after clearCurrent must build and bind a fresh bundle rather than fail or
        // reuse the old one.
        ChildServices* second = start();
        QVERIFY(second);
        QVERIFY(second->server().isRunning());
    }
};

// Runs without a GUI application object, since none of these tests open windows.
QTEST_GUILESS_MAIN(TestChildServices)
#include "test_child_services.moc"
