/*
 * Tests how AppController keeps a child PIN. The PIN is stored only as the SecureBackup::hashPin
 * hex digest, both in the settings and in the SecureBackup mirror. The tests also cover upgrading
 * a clear legacy PIN, restoring a lost hash from the mirror, refusing every match when no PIN
 * exists, keeping the old PIN when a write fails, and turning on the app guard. Coroutine calls on
 * AppController and ChildPinGuard are run to completion with RUN_CORO before the settings file,
 * the mirror and the captured log are inspected.
 */
#include "app_controller.h"
#include "child_guard_store.h"
#include "child_pin_guard.h"
#include "coro_test.h"
#include "log.h"
#include "log_capture.h"
#include "secure_backup.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Settings key that holds the hex hash of the PIN.
const QString kPinKey = QStringLiteral("win_pin_h");
// Older key that held the PIN in clear; every test that writes a hash expects this key to be gone
// afterwards.
const QString kLegacyKey = QStringLiteral("win_pin");
} // namespace

class TestChildPin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Capture starts and stops around each test, so loggedLines() holds only that test's lines.
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    // The hash must be deterministic and 64 lowercase hex characters long. One extra digit or a
    // leading space must change it, which shows the input is hashed exactly as given, without
    // trimming.
    void hashIsStableHex() {
        const QString h = SecureBackup::hashPin(QStringLiteral("1234"));
        QCOMPARE(h, SecureBackup::hashPin(QStringLiteral("1234")));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(h).hasMatch());
        QVERIFY(h != SecureBackup::hashPin(QStringLiteral("12345")));
        QVERIFY(h != SecureBackup::hashPin(QStringLiteral(" 1234")));
    }

    // The legacy "0000" is seeded first so the test also shows that setPin replaces it: afterwards
    // "0000" no longer matches and the legacy key is removed.
    void setAndCheckPin() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        s.setString(kLegacyKey, QStringLiteral("0000"));
        AppController c(&s);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(co_await c.setPin(QStringLiteral("2468")));
            CO_VERIFY(co_await c.hasPin());
            CO_VERIFY(co_await c.checkPin(QStringLiteral("2468")));
            CO_VERIFY(!co_await c.checkPin(QStringLiteral("0000")));
            // A prefix of the PIN and an empty input must both be rejected.
            CO_VERIFY(!co_await c.checkPin(QStringLiteral("246")));
            CO_VERIFY(!co_await c.checkPin(QString()));
        });
        QCOMPARE(s.getString(kPinKey).value_or(QString()), SecureBackup::hashPin(QStringLiteral("2468")));
        QVERIFY(!s.containsKey(kLegacyKey));
        // The mirror must hold the same hash as the settings.
        QCOMPARE(SecureBackup::readPinHash().value_or(QString()),
                 SecureBackup::hashPin(QStringLiteral("2468")));
        // Nothing of the PIN in clear reaches the settings file or the log.
        QFile file(s.filePath());
        // Scanning the raw file bytes catches the clear PIN under any key, not only under the two
        // known keys.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("2468"));
        for (const QString& line : std::as_const(TestLib::loggedLines()))
            QVERIFY(!line.contains(QStringLiteral("2468")));
    }

    // Only the clear legacy key is set. The first hasPin/checkPin is expected to migrate it: the
    // hash goes under kPinKey, the legacy key is removed, the mirror is updated and one log line
    // is written.
    void legacyPinIsUpgraded() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        s.setString(kLegacyKey, QStringLiteral("1357"));
        AppController c(&s);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(co_await c.hasPin());
            CO_VERIFY(co_await c.checkPin(QStringLiteral("1357")));
        });
        const QString hash = SecureBackup::hashPin(QStringLiteral("1357"));
        QCOMPARE(s.getString(kPinKey).value_or(QString()), hash);
        QVERIFY(!s.containsKey(kLegacyKey));
        QCOMPARE(SecureBackup::readPinHash().value_or(QString()), hash);
        QVERIFY(TestLib::loggedLines().contains(
            QStringLiteral("[AppController] Đã nâng cấp PIN cũ sang dạng băm.")));
        // Joining all lines checks that no line carries the digits of the legacy PIN.
        QVERIFY(!TestLib::loggedLines().join(QLatin1Char('\n')).contains(QStringLiteral("1357")));
    }

    // The settings start without a PIN while the mirror holds a hash. The controller is expected
    // to copy the hash back into the settings and log that it did so.
    void lostSettingsAreRestoredFromTheMirror() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        const QString hash = SecureBackup::hashPin(QStringLiteral("9999"));
        SecureBackup::savePinHash(hash);
        AppController c(&s);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(co_await c.hasPin());
            CO_VERIFY(co_await c.checkPin(QStringLiteral("9999")));
        });
        QCOMPARE(s.getString(kPinKey).value_or(QString()), hash);
        QVERIFY(TestLib::loggedLines().contains(
            QStringLiteral("[AppController] Prefs mất PIN — đã phục hồi từ bản sao HKLM.")));
        // Written back to the file, not only to memory.
        SettingsStore again(s.filePath());
        QCOMPARE(again.getString(kPinKey).value_or(QString()), hash);
    }

    // Two rows: both keys absent, and both keys present but empty. An empty stored value must
    // count as no PIN, so an empty checkPin input cannot match it.
    void noPinNeverMatches_data() {
        QTest::addColumn<bool>("emptyStoredHash");
        QTest::newRow("nothing stored") << false;
        QTest::newRow("empty stored hash") << true;
    }
    void noPinNeverMatches() {
        QFETCH(bool, emptyStoredHash);
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        if (emptyStoredHash) {
            s.setString(kPinKey, QString());
            s.setString(kLegacyKey, QString());
        }
        AppController c(&s);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(!co_await c.hasPin());
            CO_VERIFY(!co_await c.checkPin(QString()));
            CO_VERIFY(!co_await c.checkPin(QStringLiteral("1234")));
            // The device-level check in ChildPinGuard must agree with the controller.
            CO_VERIFY(!co_await ChildPinGuard::hasPinOnDevice());
        });
    }

    // The first setPin runs while the settings file is still writable and stores "1111" as the
    // known old PIN.
    void failedStoreReportsFailureAndKeepsTheOldPin() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        AppController c(&s);
        RUN_CORO([&]() -> QCoro::Task<void> { CO_VERIFY(co_await c.setPin(QStringLiteral("1111"))); });
        // A directory in place of the settings file makes every write fail.
        QVERIFY(QFile::remove(s.filePath()));
        QVERIFY(QDir().mkdir(s.filePath()));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // The failed setPin must report false and leave "1111" in force. The mirror must also
            // keep the old hash rather than the new one.
            CO_VERIFY(!co_await c.setPin(QStringLiteral("2222")));
            CO_VERIFY(co_await c.checkPin(QStringLiteral("1111")));
            CO_VERIFY(!co_await c.checkPin(QStringLiteral("2222")));
        });
        QCOMPARE(SecureBackup::readPinHash().value_or(QString()),
                 SecureBackup::hashPin(QStringLiteral("1111")));
        QVERIFY(QDir().rmdir(s.filePath()));
    }

    // setAppGuard is synchronous. It writes win_guard as true to the settings and to the mirror.
    void appGuard() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        AppController c(&s);
        QVERIFY(!c.isAppGuardActive());
        c.setAppGuard();
        QVERIFY(c.isAppGuardActive());
        QCOMPARE(s.getBool(QStringLiteral("win_guard")), std::optional<bool>(true));
        QCOMPARE(SecureBackup::readGuard(), std::optional<bool>(true));
    }

    // Before any PIN exists, enableGuardAfterPinApplied must do nothing: the guard stays off and
    // win_guard is not even written. After setPin, the same call turns the guard on in the device
    // check, in ChildGuardStore, in the settings and in the mirror.
    void pinGuardEnablesTheGuardOnlyWithAPin() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await ChildPinGuard::enableGuardAfterPinApplied();
            CO_VERIFY(!co_await ChildPinGuard::isGuardActiveOnDevice());
            CO_VERIFY(!(co_await ChildGuardStore::create(s)).isGuardActive());
            CO_VERIFY(!s.containsKey(QStringLiteral("win_guard")));

            AppController c(&s);
            CO_VERIFY(co_await c.setPin(QStringLiteral("4321")));
            CO_VERIFY(co_await ChildPinGuard::hasPinOnDevice());
            co_await ChildPinGuard::enableGuardAfterPinApplied();
            CO_VERIFY(co_await ChildPinGuard::isGuardActiveOnDevice());
            CO_VERIFY((co_await ChildGuardStore::create(s)).isGuardActive());
            CO_COMPARE(s.getBool(QStringLiteral("win_guard")), std::optional<bool>(true));
            CO_COMPARE(SecureBackup::readGuard(), std::optional<bool>(true));
        });
    }
};

// Runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestChildPin)
#include "test_child_pin.moc"
