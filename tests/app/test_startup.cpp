/*
 * Tests three startup steps: the version text, a one-time copy of the legacy app-data folder into
 * the current one under APPDATA, and restoring lost settings from the SecureBackup mirror. init()
 * starts log capture and creates a fresh temporary folder, and cleanup() stops the capture and
 * deletes that folder. Tests that depend on APPDATA point it at that folder through ScopedAppData,
 * which puts the old value back when the test ends. Restore tests check the returned item count,
 * what reached the settings file, and the exact log lines.
 */
#include "app_paths.h"
#include "clock.h"
#include "config.h"
#include "log.h"
#include "log_capture.h"
#include "secure_backup.h"
#include "settings_store.h"
#include "startup.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// Creates missing parent folders first, and truncates so earlier content is replaced. It returns
// true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as "<missing>", so a failed compare shows a readable value
// instead of an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets APPDATA for one test and restores what was there before.
class ScopedAppData final {
public:
    // The previous state is captured in the initializer list before anything changes. A null
    // QString means "unset APPDATA", which is different from setting it to an empty value.
    explicit ScopedAppData(const QString& path)
        : m_wasSet(qEnvironmentVariableIsSet("APPDATA")), m_previous(qgetenv("APPDATA")) {
        if (path.isNull())
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", path.toLocal8Bit());
    }
    // Restores exactly what was there: the old bytes if APPDATA was set, otherwise it removes the
    // variable again.
    ~ScopedAppData() {
        if (m_wasSet)
            qputenv("APPDATA", m_previous);
        else
            qunsetenv("APPDATA");
    }
    // Not copyable, so only one object restores the variable and a copy cannot restore it a second
    // time.
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};

// Values written to the mirror before a restore. An empty string means that item is not mirrored,
// and guard false means the guard is not saved.
struct MirrorValues {
    QString role;
    QString pinHash;
    QString rule;
    QString name;
    bool guard = false;
};

// Log line expected after a successful restore; %1 is filled with the number of items restored.
const QString kRestoreLine = QStringLiteral("[SecureBackup] Cấu hình bị xóa — đã phục hồi %1 mục từ HKLM.");

} // namespace

// Needed so QTest::addColumn and QFETCH can carry MirrorValues.
Q_DECLARE_METATYPE(MirrorValues)

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_appData;
    // Both folders are built from m_appData, so they are only valid between init() and cleanup().
    QString legacy() const { return m_appData->filePath(QStringLiteral("com.morvantel/morvantel_win")); }
    QString current() const { return m_appData->filePath(QStringLiteral("Quendoral/Quendoral")); }

private Q_SLOTS:
    void init() {
        TestLib::captureLog();
        m_appData = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        TestLib::stopCapturingLog();
        m_appData.reset();
    }

    void versionTextNamesVersionAndBuild() {
        // _loadAppVersion must run before versionText(), which formats as "v" + version + " (build
        // N)".
        Startup::_loadAppVersion();
        QCOMPARE(Startup::versionText(), QStringLiteral("v") + Config::version() +
                                             QStringLiteral(" (build ") +
                                             QString::number(Config::buildNumber()) + QLatin1Char(')'));
    }

    // Migration copies only the legacy folder's top-level files and replaces same-named files in
    // the current folder. It then writes a marker holding the clock's time in ISO form with
    // milliseconds. A second run finds the marker and copies nothing, and neither run logs
    // anything.
    void migrationCopiesPlainFilesOnceAndWritesTheMarker() {
        ScopedAppData env(m_appData->path());
        FakeClock clock(QDateTime(QDate(2026, 2, 14), QTime(9, 30, 5)));
        // Installs the FakeClock so the marker's timestamp is known in advance.
        ScopedClock scopedClock(clock);
        QVERIFY(writeFile(legacy() + QStringLiteral("/settings.json"), "{\"morvantel_role\":\"child\"}"));
        QVERIFY(writeFile(legacy() + QStringLiteral("/morvantel_lan_trust.json"), "{\"approved\":[]}"));
        QVERIFY(writeFile(legacy() + QStringLiteral("/sub/inner.txt"), "nested"));
        // A file of the same name in the current folder is replaced.
        QVERIFY(writeFile(current() + QStringLiteral("/settings.json"), "{}"));

        Startup::_migrateLegacyAppData();

        QCOMPARE(readFile(current() + QStringLiteral("/settings.json")),
                 QByteArray("{\"morvantel_role\":\"child\"}"));
        QCOMPARE(readFile(current() + QStringLiteral("/morvantel_lan_trust.json")),
                 QByteArray("{\"approved\":[]}"));
        // Subfolders are not copied, and their files are not flattened into the current folder
        // either.
        QVERIFY(!QFileInfo::exists(current() + QStringLiteral("/sub")));
        QVERIFY(!QFileInfo::exists(current() + QStringLiteral("/inner.txt")));
        QCOMPARE(readFile(current() + QStringLiteral("/.migrated_from_legacy")),
                 QByteArray("2026-02-14T09:30:05.000"));

        // The marker stops a second copy: newer legacy contents and a new legacy file stay where they are.
        QVERIFY(writeFile(legacy() + QStringLiteral("/settings.json"), "{\"changed\":true}"));
        QVERIFY(writeFile(legacy() + QStringLiteral("/late.txt"), "late"));
        Startup::_migrateLegacyAppData();
        QCOMPARE(readFile(current() + QStringLiteral("/settings.json")),
                 QByteArray("{\"morvantel_role\":\"child\"}"));
        QVERIFY(!QFileInfo::exists(current() + QStringLiteral("/late.txt")));
        QVERIFY(TestLib::loggedLines().isEmpty());
    }

    // The current folder does not exist beforehand; migration creates it, copies into it, and
    // writes the marker there.
    void migrationCreatesTheCurrentFolder() {
        ScopedAppData env(m_appData->path());
        QVERIFY(writeFile(legacy() + QStringLiteral("/a.txt"), "a"));
        QVERIFY(!QFileInfo::exists(current()));
        Startup::_migrateLegacyAppData();
        QCOMPARE(readFile(current() + QStringLiteral("/a.txt")), QByteArray("a"));
        QVERIFY(QFileInfo::exists(current() + QStringLiteral("/.migrated_from_legacy")));
    }

    void migrationDoesNothingWithoutLegacyFolderOrAppData_data() {
        QTest::addColumn<bool>("setAppData");
        QTest::addColumn<bool>("createLegacy");
        QTest::newRow("no legacy folder") << true << false;
        QTest::newRow("APPDATA unset") << false << true;
    }
    // With no legacy folder, or with APPDATA unset so the legacy path cannot be found, migration
    // leaves the current folder uncreated. In the unset row the legacy file still exists on disk,
    // but migration is not given its location.
    void migrationDoesNothingWithoutLegacyFolderOrAppData() {
        QFETCH(bool, setAppData);
        QFETCH(bool, createLegacy);
        ScopedAppData env(setAppData ? m_appData->path() : QString());
        if (createLegacy)
            QVERIFY(writeFile(legacy() + QStringLiteral("/a.txt"), "a"));
        Startup::_migrateLegacyAppData();
        QVERIFY(!QFileInfo::exists(current()));
    }

    // Expected counts: role, PIN hash, rule and name give 4, and adding the guard gives 5. A
    // parent role is never restored, so the same set with role "parent" gives 3 and an empty role.
    // A mirror holding only a parent role, or nothing at all, gives 0.
    void restoreFromMirror_data() {
        QTest::addColumn<MirrorValues>("mirror");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("expectedRole");
        MirrorValues four{QStringLiteral("child"), QStringLiteral("abc123"),
                          QStringLiteral("{\"dailyLimitMinutes\":60}"), QStringLiteral("Minh"), false};
        MirrorValues five = four;
        five.guard = true;
        MirrorValues parentRole = four;
        parentRole.role = QStringLiteral("parent");
        MirrorValues onlyParent{QStringLiteral("parent"), {}, {}, {}, false};
        QTest::newRow("four items") << four << 4 << QStringLiteral("child");
        QTest::newRow("five with the guard") << five << 5 << QStringLiteral("child");
        QTest::newRow("a parent role is never restored") << parentRole << 3 << QString();
        QTest::newRow("only a parent role: nothing") << onlyParent << 0 << QString();
        QTest::newRow("empty mirror") << MirrorValues{} << 0 << QString();
    }
    void restoreFromMirror() {
        QFETCH(MirrorValues, mirror);
        QFETCH(int, expected);
        QFETCH(QString, expectedRole);
        TempDataDir data;
        // Each item is written to the mirror only when its field is set, so empty fields leave
        // that item absent.
        if (!mirror.role.isEmpty())
            SecureBackup::write(QStringLiteral("Role"), mirror.role);
        if (!mirror.pinHash.isEmpty())
            SecureBackup::savePinHash(mirror.pinHash);
        if (!mirror.rule.isEmpty())
            SecureBackup::saveRuleJson(mirror.rule);
        if (!mirror.name.isEmpty())
            SecureBackup::saveChildName(mirror.name);
        if (mirror.guard)
            SecureBackup::saveGuard();
        // Clears the lines logged while filling the mirror, so only the restore's own lines are
        // checked.
        TestLib::loggedLines().clear();

        // The data folder is fresh and its settings are empty, so every restorable mirrored item
        // counts as lost.
        QCOMPARE(Startup::_restoreFromSecureBackup(), expected);

        SettingsStore& s = data.settings();
        // What was written reached the file, not only memory.
        s.reload();
        QCOMPARE(s.getString(QStringLiteral("morvantel_role")).value_or(QString()), expectedRole);
        QCOMPARE(s.getString(QStringLiteral("win_pin_h")).value_or(QString()), mirror.pinHash);
        QCOMPARE(s.getString(QStringLiteral("morvantel_rule_json")).value_or(QString()), mirror.rule);
        QCOMPARE(s.getString(QStringLiteral("morvantel_child_name")).value_or(QString()), mirror.name);
        // The guard is compared as an optional: it is absent when not mirrored, not stored as
        // false.
        QCOMPARE(s.getBool(QStringLiteral("win_guard")),
                 mirror.guard ? std::optional<bool>(true) : std::nullopt);
        // The success line appears only when at least one item was restored; restoring nothing
        // logs nothing.
        if (expected > 0)
            QCOMPARE(TestLib::loggedLines(), QStringList{kRestoreLine.arg(expected)});
        else
            QVERIFY(TestLib::loggedLines().isEmpty());
    }

    // Values still present locally win over the mirror, so the role and the local PIN hash stay.
    // The missing rule and the empty child name are restored, giving 2, and the guard stored as
    // false is kept.
    void restoreKeepsValuesStillPresent() {
        TempDataDir data;
        SecureBackup::saveRole();
        SecureBackup::savePinHash(QStringLiteral("mirrorhash"));
        SecureBackup::saveRuleJson(QStringLiteral("{\"dailyLimitMinutes\":30}"));
        SecureBackup::saveChildName(QStringLiteral("Mirror"));
        SecureBackup::saveGuard();
        SettingsStore& s = data.settings();
        s.setString(QStringLiteral("morvantel_role"), QStringLiteral("child"));
        s.setString(QStringLiteral("win_pin_h"), QStringLiteral("localhash"));
        // An empty text counts as lost; a guard stored as false is a choice and stays.
        s.setString(QStringLiteral("morvantel_child_name"), QString());
        s.setBool(QStringLiteral("win_guard"), false);
        TestLib::loggedLines().clear();

        QCOMPARE(Startup::_restoreFromSecureBackup(), 2);
        QCOMPARE(s.getString(QStringLiteral("win_pin_h")),
                 std::optional<QString>(QStringLiteral("localhash")));
        QCOMPARE(s.getString(QStringLiteral("morvantel_rule_json")),
                 std::optional<QString>(QStringLiteral("{\"dailyLimitMinutes\":30}")));
        QCOMPARE(s.getString(QStringLiteral("morvantel_child_name")),
                 std::optional<QString>(QStringLiteral("Mirror")));
        QCOMPARE(s.getBool(QStringLiteral("win_guard")), std::optional<bool>(false));
        QCOMPARE(TestLib::loggedLines(), QStringList{kRestoreLine.arg(2)});
    }

    // The open store still holds "Local" in memory. Because the restore rereads the settings file,
    // it sees the file is gone and restores the name, giving 1.
    void restoreReadsTheSettingsFileAfresh() {
        TempDataDir data;
        SettingsStore& s = data.settings();
        s.setString(QStringLiteral("morvantel_child_name"), QStringLiteral("Local"));
        SecureBackup::saveChildName(QStringLiteral("Mirror"));
        // Another process (or the user) deleted the file behind the open store.
        QVERIFY(QFile::remove(s.filePath()));
        QCOMPARE(Startup::_restoreFromSecureBackup(), 1);
        QCOMPARE(s.getString(QStringLiteral("morvantel_child_name")),
                 std::optional<QString>(QStringLiteral("Mirror")));
    }

    // The data folder's path is occupied by a plain file, so the restored value cannot be written
    // and the count is 0. The error is the last log line, and no success line appears.
    void restoreWriteFailureIsLoggedAsError() {
        TempDataDir data;
        SecureBackup::saveChildName(QStringLiteral("Mirror"));
        // A data folder whose path is taken by a plain file: the settings file cannot be written there.
        const QString blocked = data.file(QStringLiteral("blocked"));
        QVERIFY(writeFile(blocked, "x"));
        AppPaths::setDataDir(blocked);
        TestLib::loggedLines().clear();
        const int count = Startup::_restoreFromSecureBackup();
        // The data folder is reset before any assertion, because a failing QCOMPARE returns early
        // and would otherwise leave later tests pointed at the file.
        AppPaths::setDataDir(data.path());
        QCOMPARE(count, 0);
        // The store's own complaint comes first; the restore ends with its error line and no success line.
        QVERIFY(!TestLib::loggedLines().isEmpty());
        QCOMPARE(TestLib::loggedLines().last(),
                 QStringLiteral("[SecureBackup] Phục hồi lỗi: không ghi được morvantel_child_name"));
        QVERIFY(!TestLib::loggedLines().join(u'\n').contains(QStringLiteral("đã phục hồi")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
