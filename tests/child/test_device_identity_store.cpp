/*
 * Tests DeviceIdentityStore. _codeFromId maps an id to a six-digit pairing code. Device ids are
 * built from the trimmed machine GUID, or from the clock when the GUID is missing or too short,
 * and stored values take precedence over derived ones. Two random 32-character secrets are kept
 * only in SecretBox-protected form. FakeWinNative and FakeClock, installed through scoped guards,
 * fix the GUID and the time. Stores are built either by the coroutine create() or directly from a
 * SettingsStore.
 */
#include "clock.h"
#include "coro_test.h"
#include "device_identity_store.h"
#include "fake_win_native.h"
#include "secret_box.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {
// The same GUID as in the server tests, so its code 912205 matches the pairing code reported by
// /ping.
const QString kGuid = QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4E3232");
const QString kIdKey = QStringLiteral("morvantel_device_id");
const QString kCodeKey = QStringLiteral("morvantel_pairing_code");
const QString kDeviceSecretKey = QStringLiteral("morvantel_device_secret");
const QString kLanSecretKey = QStringLiteral("morvantel_lan_secret");

// True for exactly 32 ASCII letters or digits; the expression is compiled once and reused.
bool isToken(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9]{32}$"));
    return re.match(s).hasMatch();
}

// The range check also rejects a leading zero: "012345" parses to 12345, which is below 100000.
bool isCode(const QString& s) {
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok && s.size() == 6 && n >= 100000 && n <= 999999;
}
} // namespace

class TestDeviceIdentityStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void codeFromId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        // Expected values worked out independently of this code from the hash definition.
        QTest::newRow("empty") << QString() << QStringLiteral("100000");
        QTest::newRow("one letter") << QStringLiteral("a") << QStringLiteral("100097");
        QTest::newRow("machine guid") << kGuid << QStringLiteral("912205");
        QTest::newRow("eight characters") << QStringLiteral("ab12cd34") << QStringLiteral("860612");
        // The emoji is one surrogate pair, so the hash runs over UTF-16 code units rather than
        // code points.
        QTest::newRow("surrogate pair counts as two units")
            << QStringLiteral("Bé😀x") << QStringLiteral("553678");
    }
    void codeFromId() {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QCOMPARE(DeviceIdentityStore::_codeFromId(id), code);
    }

    // The GUID is padded with spaces and a newline, so this checks it is trimmed before use: the
    // id is "child_dev_" plus the GUID and the code is 912205.
    void guidGivesStableIdAndCode() {
        TempDataDir dir;
        FakeWinNative native;
        native.guid = QStringLiteral("  ") + kGuid + QStringLiteral("\n");
        ScopedNative scoped(native);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await DeviceIdentityStore::create();
            CO_COMPARE(store.deviceId(), QStringLiteral("child_dev_") + kGuid);
            CO_COMPARE(store.pairingCode(), QStringLiteral("912205"));
            // A wiped settings store gets the same id and code back from the same machine.
            dir.settings().clear();
            const auto again = co_await DeviceIdentityStore::create();
            CO_COMPARE(dir.settings().getString(kIdKey).value_or(QString()),
                       QStringLiteral("child_dev_") + kGuid);
            CO_COMPARE(again.pairingCode(), QStringLiteral("912205"));
        });
    }

    // Seven characters, with or without surrounding spaces, is too short to serve as a GUID.
    void shortOrMissingGuidFallsBackToTimeAndRandom_data() {
        QTest::addColumn<QString>("guid");
        QTest::newRow("none") << QString();
        QTest::newRow("seven characters") << QStringLiteral("1234567");
        QTest::newRow("seven after trimming") << QStringLiteral("   1234567   ");
    }
    void shortOrMissingGuidFallsBackToTimeAndRandom() {
        QFETCH(QString, guid);
        TempDataDir dir;
        FakeWinNative native;
        native.guid = guid;
        ScopedNative scoped(native);
        // A fixed clock makes the fallback id predictable as "child_" followed by the epoch
        // milliseconds.
        FakeClock clock(QDateTime::fromMSecsSinceEpoch(1771000000123));
        ScopedClock scopedClock(clock);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await DeviceIdentityStore::create();
            // This path writes neither the id key nor the code key to the settings. Yet an
            // instance created sixty seconds later returns the same id and code.
            CO_VERIFY(!dir.settings().containsKey(kIdKey));
            CO_VERIFY(!dir.settings().containsKey(kCodeKey));
            CO_COMPARE(store.deviceId(), QStringLiteral("child_1771000000123"));
            const QString code = store.pairingCode();
            CO_VERIFY(isCode(code));
            // Created once, then read back: later clocks and instances see the same values.
            clock.advanceSecs(60);
            const auto other = co_await DeviceIdentityStore::create();
            CO_COMPARE(other.deviceId(), QStringLiteral("child_1771000000123"));
            CO_COMPARE(other.pairingCode(), code);
        });
    }

    // The stored id is kept. The code written to the settings is 912205, the GUID's code, not one
    // derived from the stored id.
    void existingIdIsKeptAndOnlyTheCodeIsDerived() {
        TempDataDir dir;
        dir.settings().setString(kIdKey, QStringLiteral("child_1700000000000"));
        FakeWinNative native;
        native.guid = kGuid;
        ScopedNative scoped(native);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await DeviceIdentityStore::create();
            CO_COMPARE(store.deviceId(), QStringLiteral("child_1700000000000"));
            CO_COMPARE(dir.settings().getString(kCodeKey).value_or(QString()), QStringLiteral("912205"));
        });
    }

    void storedValuesWinOverTheGuid() {
        TempDataDir dir;
        dir.settings().setString(kIdKey, QStringLiteral("child_dev_OLD"));
        dir.settings().setString(kCodeKey, QStringLiteral("123456"));
        FakeWinNative native;
        native.guid = kGuid;
        ScopedNative scoped(native);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await DeviceIdentityStore::create();
            CO_COMPARE(store.deviceId(), QStringLiteral("child_dev_OLD"));
            CO_COMPARE(store.pairingCode(), QStringLiteral("123456"));
        });
    }

    // The default FakeWinNative is used here. Each secret must be a token, and the two must
    // differ.
    void secretsAreRandomProtectedAtRestAndStable() {
        TempDataDir dir;
        FakeWinNative native;
        ScopedNative scoped(native);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await DeviceIdentityStore::create();
            const QString lan = store.lanSecret();
            const QString device = store.deviceSecret();
            CO_VERIFY(isToken(lan));
            CO_VERIFY(isToken(device));
            CO_VERIFY(lan != device);

            // Only the protected form is stored, in the settings and on disk.
            const QString storedLan = dir.settings().getString(kLanSecretKey).value_or(QString());
            CO_VERIFY(SecretBox::looksProtected(storedLan));
            CO_VERIFY(!storedLan.contains(lan));
            CO_VERIFY(
                SecretBox::looksProtected(dir.settings().getString(kDeviceSecretKey).value_or(QString())));
            QFile file(dir.settings().filePath());
            CO_VERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray onDisk = file.readAll();
            CO_VERIFY(!onDisk.contains(lan.toUtf8()));
            CO_VERIFY(!onDisk.contains(device.toUtf8()));

            // Every instance, also one reading the file afresh, hands out the same secrets.
            const auto other = co_await DeviceIdentityStore::create();
            CO_COMPARE(other.lanSecret(), lan);
            SettingsStore fresh(dir.settings().filePath());
            const DeviceIdentityStore fromDisk(fresh);
            CO_COMPARE(fromDisk.lanSecret(), lan);
            CO_COMPARE(fromDisk.deviceSecret(), device);
        });
    }

    // A 32-character secret stored in clear is returned unchanged, and reading it rewrites the
    // stored value in protected form. The second read still returns the clear value.
    void secretKeptInTheClearByAnOlderBuildIsSealed() {
        TempDataDir dir;
        const QString legacy = QStringLiteral("abcdefghijABCDEFGHIJ0123456789xy");
        dir.settings().setString(kLanSecretKey, legacy);
        const DeviceIdentityStore store(dir.settings());
        QCOMPARE(store.lanSecret(), legacy);
        const QString stored = dir.settings().getString(kLanSecretKey).value_or(QString());
        QVERIFY(SecretBox::looksProtected(stored));
        QCOMPARE(store.lanSecret(), legacy);
    }

    // A value with the protected prefix that cannot be opened is replaced by a new valid token,
    // and the second read returns that same token.
    void unreadableSealedSecretIsReplaced() {
        TempDataDir dir;
        dir.settings().setString(kLanSecretKey, QStringLiteral("sb1:bm90IGEgc2VhbGVkIHZhbHVl"));
        const DeviceIdentityStore store(dir.settings());
        const QString secret = store.lanSecret();
        QVERIFY(isToken(secret));
        QCOMPARE(store.lanSecret(), secret);
    }

    // 200 rounds, each drawing one token and one pairing code; the characters of every token are
    // collected to check alphabet coverage.
    void randomValuesHaveTheirForm() {
        QSet<QChar> seen;
        for (int i = 0; i < 200; ++i) {
            const QString token = DeviceIdentityStore::_randomToken();
            QVERIFY2(isToken(token), qPrintable(token));
            for (const QChar c : token)
                seen.insert(c);
            QVERIFY(isCode(DeviceIdentityStore::_randomPairingCode()));
        }
        // 6400 draws from 62 letters: a generator stuck on part of the alphabet shows here.
        QCOMPARE(seen.size(), 62);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentityStore)
#include "test_device_identity_store.moc"
