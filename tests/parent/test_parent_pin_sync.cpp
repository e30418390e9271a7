/*
 * Tests that the parent's stored PIN is read from settings and pushed to a paired child, either
 * directly over the LAN or through the cloud set-pin endpoint. Each test makes a fresh
 * TempDataDir, optionally seeds settings, and starts a CannedHttpServer that plays the child or
 * the cloud. It then runs ParentPinSync inside RUN_CORO and checks the PinSyncReport outcome
 * together with the requests the server recorded. A LAN profile needs an address and a port. A
 * cloud profile needs credentials holding a parent token and an identity. Results split three
 * ways: applied, nothingSent when there is no route or no usable PIN, and refusedOrFailed carrying
 * an error.
 */
#include "canned_http_server.h"
#include "cloud_config.h"
#include "cloud_credentials_store.h"
#include "coro_test.h"
#include "loopback_helpers.h"
#include "parent_pin_store.h"
#include "parent_pin_sync.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

using TestLib::pointCloudAt;

namespace {
// Settings key the tests write directly so that ParentPinStore finds the seeded PIN; it must match
// the key the store reads, or every seeded test would see no PIN.
const QString kPinKey = QStringLiteral("morvantel_parent_global_pin");
using Outcome = PinSyncReport::Outcome;

// LAN-mode profile aimed at ip:port with a fixed LAN secret; storedPinReachesLanChild expects that
// secret back in the token header.
PairedProfile lanProfile(const QString& ip, int port) {
    return PairedProfile(QStringLiteral("lan-child"), QDateTime(QDate(2026, 1, 5), QTime(9, 0)))
        .withConnectionMode(QStringLiteral("lan"))
        .withLastLanIp(ip)
        .withLastLanPort(port)
        .withLanSecret(QStringLiteral("lan-secret-9"));
}

// Cloud-mode profile; its id "cloud-child" reappears as childId in the set-pin body.
PairedProfile cloudProfile() {
    return PairedProfile(QStringLiteral("cloud-child"), QDateTime(QDate(2026, 1, 5), QTime(9, 0)))
        .withConnectionMode(QStringLiteral("cloud"))
        .withPairingCode(QStringLiteral("123456"));
}

} // namespace

class TestParentPinSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows cover an unset key, too few characters, exactly four, and more than four; "-" marks
    // rows where the key is left unset.
    void hasPinNeedsFourCharacters_data() {
        QTest::addColumn<QString>("stored"); // "-" for no key
        QTest::addColumn<bool>("hasPin");
        QTest::newRow("none") << "-" << false;
        QTest::newRow("three") << "123" << false;
        QTest::newRow("four") << "1234" << true;
        QTest::newRow("six") << "987654" << true;
    }
    // pin() reports whatever is stored, while hasPin also demands at least four characters, so
    // "123" yields a value but hasPin false.
    void hasPinNeedsFourCharacters() {
        QFETCH(QString, stored);
        QFETCH(bool, hasPin);
        TempDataDir dir;
        if (stored != QLatin1String("-"))
            dir.settings().setString(kPinKey, stored);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const ParentPinStore store = co_await ParentPinStore::create(dir.settings());
            CO_COMPARE(store.hasPin(), hasPin);
            CO_COMPARE(store.pin().has_value(), stored != QLatin1String("-"));
        });
    }

    // Full LAN path: the stored "2468" is read from settings and sent once to /security/pin as
    // JSON, with the profile's LAN secret in the x-morvantel-token header.
    void storedPinReachesLanChild() {
        TempDataDir dir;
        dir.settings().setString(kPinKey, QStringLiteral("2468"));
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(200, QByteArrayLiteral(R"({"message":"Đã đặt PIN"})"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            const PinSyncReport r = co_await ParentPinSync::applyStoredPinToProfile(
                lanProfile(child.host(), child.port()), nullptr);
            CO_COMPARE(r.outcome, Outcome::applied);
            CO_COMPARE(child.requests.size(), 1);
            CO_COMPARE(child.requests.first().target, QByteArray("/security/pin"));
            CO_COMPARE(child.requests.first().body, QByteArray(R"({"pin":"2468"})"));
            CO_COMPARE(child.requests.first().header("x-morvantel-token"), QByteArray("lan-secret-9"));
        });
    }

    // "246" fails the four-character rule, so the sync reports nothingSent; connectionsSeen 0
    // shows no socket was even opened.
    void shortStoredPinSendsNothing() {
        TempDataDir dir;
        dir.settings().setString(kPinKey, QStringLiteral("246"));
        CannedHttpServer child;
        QVERIFY(child.listen());
        RUN_CORO([&]() -> QCoro::Task<void> {
            const PinSyncReport r = co_await ParentPinSync::applyStoredPinToProfile(
                lanProfile(child.host(), child.port()), nullptr);
            CO_COMPARE(r.outcome, Outcome::nothingSent);
            CO_COMPARE(child.connectionsSeen, 0);
        });
    }

    // A LAN profile with an empty or absent IP has no route, so applyPinToProfile gives
    // nothingSent and clientFor returns no client with an empty error, which separates "nowhere to
    // send" from a failure.
    void lanProfileWithoutAddressSendsNothing() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const PinSyncReport r = co_await ParentPinSync::applyPinToProfile(
                lanProfile(QString(), 7291), QStringLiteral("2468"), nullptr);
            CO_COMPARE(r.outcome, Outcome::nothingSent);
            const auto choice = co_await ParentPinSync::clientFor(
                lanProfile(QString(), 7291).withLastLanIp(std::nullopt), nullptr);
            CO_VERIFY(!choice.client);
            CO_VERIFY(choice.error.isEmpty());
        });
    }

    // Two kinds of failure share refusedOrFailed: an HTTP 403 whose JSON error field is folded
    // into the message, and a connection refused on a port that was bound and then released.
    void refusalAndFailureCarryTheError() {
        TempDataDir dir;
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(403, QByteArrayLiteral(R"({"error":"Sai PIN cũ"})"));
        // The scoped QTcpServer grabs a free local port and closes when the block ends, so nothing
        // should be listening there for the second call.
        quint16 closedPort = 0;
        {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost));
            closedPort = s.serverPort();
        }
        RUN_CORO([&]() -> QCoro::Task<void> {
            const PinSyncReport refused = co_await ParentPinSync::applyPinToProfile(
                lanProfile(child.host(), child.port()), QStringLiteral("2468"), nullptr);
            CO_COMPARE(refused.outcome, Outcome::refusedOrFailed);
            // The expected message is the child's error field preceded by HttpException and a
            // fixed prefix.
            CO_COMPARE(refused.error, QStringLiteral("Lỗi đặt mật khẩu: HttpException: Sai PIN cũ"));
            const PinSyncReport failed = co_await ParentPinSync::applyPinToProfile(
                lanProfile(QStringLiteral("127.0.0.1"), closedPort), QStringLiteral("2468"), nullptr);
            CO_COMPARE(failed.outcome, Outcome::refusedOrFailed);
            // Only "refused" is required because the rest of the socket error text can vary; the
            // full error is printed if the check fails.
            CO_VERIFY2(failed.error.contains(QLatin1String("refused")), qPrintable(failed.error));
        });
    }

    // Cloud path: a credentials store with no token and a null credentials pointer both give
    // nothingSent with no request; after token tok-1 is set, one POST to /api/v1/parent/set-pin
    // carries parentId, parentToken, childId and pin.
    void cloudProfileGoesToSetPin() {
        TempDataDir dir;
        CannedHttpServer cloud;
        QVERIFY(cloud.listen());
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Points the cloud config at the canned server so the set-pin request lands there.
            co_await pointCloudAt(dir.settings(), cloud.origin());
            // The lambda supplies the machine GUID; as the expected body shows, parentId becomes
            // "dev_" followed by it, here "dev_machine-guid-1".
            auto credentials = co_await CloudCredentialsStore::create(
                dir.settings(), [] { return QStringLiteral("machine-guid-1"); });
            // Without a token there is no way to the child.
            const PinSyncReport none = co_await ParentPinSync::applyPinToProfile(
                cloudProfile(), QStringLiteral("1357"), &credentials);
            CO_COMPARE(none.outcome, Outcome::nothingSent);
            const PinSyncReport noHandle =
                co_await ParentPinSync::applyPinToProfile(cloudProfile(), QStringLiteral("1357"), nullptr);
            CO_COMPARE(noHandle.outcome, Outcome::nothingSent);
            CO_VERIFY(cloud.requests.isEmpty());

            CO_VERIFY(credentials.setParentToken(QStringLiteral("tok-1")));
            const PinSyncReport sent = co_await ParentPinSync::applyPinToProfile(
                cloudProfile(), QStringLiteral("1357"), &credentials);
            CO_COMPARE(sent.outcome, Outcome::applied);
            CO_COMPARE(cloud.requests.size(), 1);
            CO_COMPARE(cloud.requests.first().target, QByteArray("/api/v1/parent/set-pin"));
            CO_COMPARE(
                cloud.requests.first().body,
                QByteArray(
                    R"({"parentId":"dev_machine-guid-1","parentToken":"tok-1","childId":"cloud-child","pin":"1357"})"));
        });
    }

    // A token without a parent id makes clientFor fail with a non-empty error, unlike the missing
    // LAN address case, so the sync reports refusedOrFailed rather than nothingSent.
    void cloudProfileWithoutIdentityFailsToMakeAClient() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto credentials =
                co_await CloudCredentialsStore::create(dir.settings(), [] { return QString(); });
            CO_VERIFY(credentials.setParentToken(QStringLiteral("tok-1")));
            // Removing the stored parent id after the store exists leaves clientFor with a token
            // but no identity.
            dir.settings().remove(QStringLiteral("morvantel_parent_id"));
            const auto choice = co_await ParentPinSync::clientFor(cloudProfile(), &credentials);
            CO_VERIFY(!choice.client);
            CO_VERIFY(!choice.error.isEmpty());
            const PinSyncReport r = co_await ParentPinSync::applyPinToProfile(
                cloudProfile(), QStringLiteral("1357"), &credentials);
            CO_COMPARE(r.outcome, Outcome::refusedOrFailed);
        });
    }
};

// A core application without a GUI still supplies the event loop that the network coroutines need.
QTEST_GUILESS_MAIN(TestParentPinSync)
#include "test_parent_pin_sync.moc"
