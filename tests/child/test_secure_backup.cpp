/*
 * Tests that SecureBackup keeps role, PIN hash, rule JSON, child name and guard flag in one JSON
 * mirror file whose path comes from the QUENDORAL_MIRROR_FILE environment variable. Each test
 * points that variable at a temporary location through ScopedMirror or TempDataDir, so saves,
 * reads and clearAll stay inside the test's own folder. Log capture starts in init and stops in
 * cleanup, so loggedLines holds only what one test produced. The last tests check that RoleStore
 * writes the mirror when the child role is chosen, erases it for the parent role, and only logs
 * when the mirror cannot be written.
 */
#include "coro_test.h"
#include "log.h"
#include "log_capture.h"
#include "role_store.h"
#include "secure_backup.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Fails the current test through QVERIFY if the file cannot be opened; inside a void helper that
// check returns only from this function, and the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Points the mirror somewhere for one test, restoring what was there before.
class ScopedMirror final {
public:
    // Records whether the variable was set, and its old bytes, before overwriting it, so the
    // destructor can tell an unset variable from one set to an empty value.
    explicit ScopedMirror(const QString& path)
        : m_wasSet(qEnvironmentVariableIsSet("QUENDORAL_MIRROR_FILE")),
          m_previous(qgetenv("QUENDORAL_MIRROR_FILE")) {
        qputenv("QUENDORAL_MIRROR_FILE", path.toLocal8Bit());
    }
    // Restores the earlier value, or unsets the variable if there was none, so a later test does
    // not inherit this test's path.
    ~ScopedMirror() {
        if (m_wasSet)
            qputenv("QUENDORAL_MIRROR_FILE", m_previous);
        else
            qunsetenv("QUENDORAL_MIRROR_FILE");
    }
    // Copying is deleted so that only one object ever restores the variable.
    ScopedMirror(const ScopedMirror&) = delete;
    ScopedMirror& operator=(const ScopedMirror&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};
} // namespace

class TestSecureBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    void roundTripOfEveryValue() {
        QTemporaryDir temp;
        // The machine folder does not exist yet, so the successful saves below also show that
        // missing parent folders are created.
        const QString path = temp.filePath(QStringLiteral("machine/mirror.json"));
        ScopedMirror mirror(path);
        const QString hash = SecureBackup::hashPin(QStringLiteral("2468"));
        const QString rule = QStringLiteral(R"({"dailyLimitMinutes":90,"blockedApps":["game.exe"]})");

        // saveRole takes no argument; the read below shows it stores the text child.
        SecureBackup::saveRole();
        SecureBackup::savePinHash(hash);
        SecureBackup::saveRuleJson(rule);
        SecureBackup::saveChildName(QStringLiteral("Bé Na"));
        SecureBackup::saveGuard();

        QCOMPARE(SecureBackup::readRole(), std::optional<QString>(QStringLiteral("child")));
        QCOMPARE(SecureBackup::readPinHash(), std::optional<QString>(hash));
        QCOMPARE(SecureBackup::readRuleJson(), std::optional<QString>(rule));
        QCOMPARE(SecureBackup::readChildName(), std::optional<QString>(QStringLiteral("Bé Na")));
        QCOMPARE(SecureBackup::readGuard(), std::optional<bool>(true));
        // Every save succeeded, so none of them logged.
        QVERIFY(TestLib::loggedLines().isEmpty());

        // The same names and texts as the registry values, in one JSON object.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(o.value(QStringLiteral("Role")).toString(), QStringLiteral("child"));
        QCOMPARE(o.value(QStringLiteral("PinHash")).toString(), hash);
        QCOMPARE(o.value(QStringLiteral("RuleJson")).toString(), rule);
        QCOMPARE(o.value(QStringLiteral("ChildName")).toString(), QStringLiteral("Bé Na"));
        // The guard is kept as the text "1", not as a JSON boolean, which is what readGuard
        // parses.
        QCOMPARE(o.value(QStringLiteral("Guard")).toString(), QStringLiteral("1"));
        // Exactly five keys, one per save, with no extra fields.
        QCOMPARE(o.size(), 5);

        // A new value replaces the old one and keeps the others.
        SecureBackup::saveChildName(QStringLiteral("Tí"));
        QCOMPARE(SecureBackup::readChildName(), std::optional<QString>(QStringLiteral("Tí")));
        QCOMPARE(SecureBackup::readPinHash(), std::optional<QString>(hash));
    }

    // Each row gives mirror contents under which ChildName must read as absent: no file, a missing
    // key, an empty string, a number, JSON that does not parse, or an array instead of an object.
    void readGivesNone_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("no such value") << QByteArray(R"({"Role":"child"})");
        QTest::newRow("empty value") << QByteArray(R"({"ChildName":"","Role":"child"})");
        QTest::newRow("not a text") << QByteArray(R"({"ChildName":7})");
        QTest::newRow("damaged file") << QByteArray(R"({"ChildName":"Na")");
        QTest::newRow("not an object") << QByteArray(R"(["ChildName"])");
    }
    void readGivesNone() {
        QFETCH(QByteArray, content);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("mirror.json"));
        if (!content.isEmpty())
            writeFile(path, content);
        ScopedMirror mirror(path);
        QCOMPARE(SecureBackup::readChildName(), std::optional<QString>());
        // The generic read by key name must agree with the named reader in every row.
        QCOMPARE(SecureBackup::read(QStringLiteral("ChildName")), std::optional<QString>());
    }

    void readGuard_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("one") << QByteArray(R"({"Guard":"1"})") << std::optional<bool>(true);
        QTest::newRow("zero") << QByteArray(R"({"Guard":"0"})") << std::optional<bool>(false);
        // Only the exact text "1" gives true; other non-empty text, even "true", gives false,
        // while a missing or empty value gives none.
        QTest::newRow("other text") << QByteArray(R"({"Guard":"true"})") << std::optional<bool>(false);
        QTest::newRow("absent") << QByteArray(R"({"Role":"child"})") << std::optional<bool>();
        QTest::newRow("empty") << QByteArray(R"({"Guard":""})") << std::optional<bool>();
    }
    void readGuard() {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<bool>, expected);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("mirror.json"));
        writeFile(path, content);
        ScopedMirror mirror(path);
        QCOMPARE(SecureBackup::readGuard(), expected);
    }

    void clearAllRemovesEverything() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("mirror.json"));
        ScopedMirror mirror(path);
        SecureBackup::saveRole();
        SecureBackup::saveGuard();
        // The first save creates the file.
        QVERIFY(QFile::exists(path));
        SecureBackup::clearAll();
        // clearAll deletes the whole file rather than blanking values, so every reader then
        // returns none.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(SecureBackup::readRole(), std::optional<QString>());
        QCOMPARE(SecureBackup::readGuard(), std::optional<bool>());
    }

    void clearAllWithNothingThereIsSilent() {
        QTemporaryDir temp;
        ScopedMirror mirror(temp.filePath(QStringLiteral("never/mirror.json")));
        SecureBackup::clearAll();
        QVERIFY(TestLib::loggedLines().isEmpty());
        // Clearing a mirror that was never written logs nothing and does not create its parent
        // folder.
        QVERIFY(!QFile::exists(temp.filePath(QStringLiteral("never"))));
    }

    void writeWithoutRightsOnlyLogs() {
        // The folder the mirror would live in is a plain file, so nothing can be written there (even as
        // root).
        QTemporaryDir temp;
        const QString blocker = temp.filePath(QStringLiteral("blocker"));
        writeFile(blocker, "x");
        // The path nests under a regular file, so the mirror can never be opened for writing.
        const QString path = blocker + QStringLiteral("/mirror.json");
        ScopedMirror mirror(path);

        SecureBackup::savePinHash(SecureBackup::hashPin(QStringLiteral("1234")));
        SecureBackup::saveGuard();
        // One log line per failed save, in call order.
        QCOMPARE(TestLib::loggedLines().size(), 2);
        QVERIFY2(TestLib::loggedLines()[0].startsWith(
                     QStringLiteral("[SecureBackup] Không ghi được PinHash vào registry: ")),
                 qPrintable(TestLib::loggedLines()[0]));
        QVERIFY(TestLib::loggedLines()[1].startsWith(
            QStringLiteral("[SecureBackup] Không ghi được Guard vào registry: ")));
        // The log line never carries the value itself.
        QVERIFY(!TestLib::loggedLines()[0].contains(SecureBackup::hashPin(QStringLiteral("1234"))));
        // Nothing could be written, so the read finds no file and returns none.
        QCOMPARE(SecureBackup::readPinHash(), std::optional<QString>());
        SecureBackup::clearAll();
        // clearAll on a path whose file cannot exist adds no log line.
        QCOMPARE(TestLib::loggedLines().size(), 2);
    }

    void settingsValueIsKeptWhenTheMirrorCannotBeWritten() {
        TempDataDir dir;
        const QString blocker = dir.file(QStringLiteral("blocker"));
        writeFile(blocker, "x");
        ScopedMirror mirror(blocker + QStringLiteral("/mirror.json"));
        // RoleStore keeps the role in settings as well as in the mirror; the mirror failure must
        // neither fail the call nor lose the settings value.
        RUN_CORO([&]() -> QCoro::Task<void> {
            RoleStore store = co_await RoleStore::create(dir.settings());
            co_await store.setRole(AppRole::child);
            CO_VERIFY(store.getRole() == AppRole::child);
        });
        // Exactly one logged line, naming the Role key only.
        QCOMPARE(TestLib::loggedLines().size(), 1);
        QCOMPARE(TestLib::loggedLines()[0].left(
                     QStringLiteral("[SecureBackup] Không ghi được Role vào registry: ").size()),
                 QStringLiteral("[SecureBackup] Không ghi được Role vào registry: "));
    }

    void roleChoiceWritesOrErasesTheMirror() {
        TempDataDir dir;
        // No ScopedMirror here: TempDataDir already points the variable into its own folder, as
        // testsNeverTouchTheMachineMirror checks.
        RUN_CORO([&]() -> QCoro::Task<void> {
            RoleStore store = co_await RoleStore::create(dir.settings());
            co_await store.setRole(AppRole::child);
            CO_COMPARE(SecureBackup::readRole(), std::optional<QString>(QStringLiteral("child")));
            SecureBackup::saveGuard();
            // Choosing the parent role erases the whole mirror, including the guard saved directly
            // above.
            co_await store.setRole(AppRole::parent);
            CO_COMPARE(SecureBackup::readRole(), std::optional<QString>());
            CO_COMPARE(SecureBackup::readGuard(), std::optional<bool>());
        });
        QVERIFY(TestLib::loggedLines().isEmpty());
    }

    void testsNeverTouchTheMachineMirror() {
        TempDataDir dir;
        // TempDataDir sets the mirror variable to mirror.json inside its folder, which keeps
        // RoleStore tests off the machine-wide file.
        QCOMPARE(qEnvironmentVariable("QUENDORAL_MIRROR_FILE"), dir.file(QStringLiteral("mirror.json")));
    }

    void hashPinIsStable() {
        const QString a = SecureBackup::hashPin(QStringLiteral("1234"));
        // hashPin gives 64 lowercase hex characters, the same for the same PIN, different for a
        // one-digit change and for an empty string.
        QCOMPARE(a.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
        QCOMPARE(SecureBackup::hashPin(QStringLiteral("1234")), a);
        QVERIFY(SecureBackup::hashPin(QStringLiteral("1235")) != a);
        QVERIFY(SecureBackup::hashPin(QString()) != a);
    }
};

QTEST_GUILESS_MAIN(TestSecureBackup)
#include "test_secure_backup.moc"
