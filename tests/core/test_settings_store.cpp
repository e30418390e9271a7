/*
 * Tests SettingsStore, a JSON file of typed values, along with AppPaths' --data-dir option and
 * PrefsReload's throttling. Two store instances on one path see each other's writes only after
 * reload(), and a damaged file is renamed with a ".corrupt-" suffix while the store starts empty.
 * The kill test launches this same executable with "--writer <path>", so main() turns to runWriter
 * instead of the tests, kills it at a random moment and checks that the file still parses as a
 * JSON object every time, which shows each write replaces the file whole.
 */
#include "app_paths.h"
#include "clock.h"
#include "coro_test.h"
#include "prefs_reload.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>

// Started as a child process by the kill test: rewrites the store as fast as it can until killed.
static int runWriter(const QString& path) {
    // Each set call writes the file, so the loop rewrites it nonstop; the 4000-character payload
    // and the non-ASCII list item make every write longer, widening the window in which a kill can
    // land.
    SettingsStore store(path);
    QString big(4000, QLatin1Char('x'));
    for (qint64 i = 0;; ++i) {
        store.setInt(QStringLiteral("counter"), i);
        store.setString(QStringLiteral("payload"), big + QString::number(i));
        store.setStringList(QStringLiteral("list"), {QString::number(i), QStringLiteral("ồ")});
        if (i == 0) {
            // Tells the test that writes are under way, so that its kill lands in the middle of them.
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every type round-trips through a second instance reading the same file, including an integer
    // beyond 32 bits and an empty string inside a list.
    void typedRoundTrip() {
        TempDataDir dir;
        SettingsStore& s = dir.settings();
        QVERIFY(s.setString(QStringLiteral("t"), QStringLiteral("Bé Na")));
        QVERIFY(s.setInt(QStringLiteral("i"), 1234567890123));
        QVERIFY(s.setBool(QStringLiteral("b"), false));
        QVERIFY(s.setStringList(QStringLiteral("l"), {QStringLiteral("a.exe"), QString()}));

        SettingsStore again(dir.file(QStringLiteral("settings.json")));
        QCOMPARE(again.getString(QStringLiteral("t")), std::optional<QString>(QStringLiteral("Bé Na")));
        QCOMPARE(again.getInt(QStringLiteral("i")), std::optional<qint64>(1234567890123));
        QCOMPARE(again.getBool(QStringLiteral("b")), std::optional<bool>(false));
        QCOMPARE(again.getStringList(QStringLiteral("l")),
                 std::optional<QStringList>(QStringList{QStringLiteral("a.exe"), QString()}));
        // Another type than the stored one reads as absent rather than as a converted value.
        QVERIFY(!again.getInt(QStringLiteral("t")));
        QVERIFY(!again.getString(QStringLiteral("i")));
        QVERIFY(!again.getBool(QStringLiteral("l")));
        QVERIFY(again.containsKey(QStringLiteral("b")));
        QVERIFY(again.remove(QStringLiteral("b")));
        QVERIFY(!again.containsKey(QStringLiteral("b")));
        QVERIFY(!again.getString(QStringLiteral("missing")));
    }

    void reloadSeesAnotherWriter() {
        TempDataDir dir;
        const QString path = dir.file(QStringLiteral("settings.json"));
        SettingsStore a(path);
        SettingsStore b(path);
        a.setString(QStringLiteral("k"), QStringLiteral("from a"));
        // b loaded before a wrote, so it sees nothing until reload.
        QVERIFY(!b.getString(QStringLiteral("k")));
        b.reload();
        QCOMPARE(b.getString(QStringLiteral("k")).value_or(QString()), QStringLiteral("from a"));
        QFile::remove(path);
        // Reloading after the file is deleted empties the store instead of keeping the old values.
        b.reload();
        QVERIFY(b.keys().isEmpty());
    }

    void damagedFileIsMovedAsideAndReadsEmpty() {
        TempDataDir dir;
        const QString path = dir.file(QStringLiteral("settings.json"));
        // Three kinds of damage: truncated JSON, a top-level array, and invalid UTF-8; each is
        // moved aside byte for byte, leaving nothing at the path.
        for (const QByteArray& junk : {QByteArray("{\"a\": 1"), QByteArray("[1,2]"), QByteArray("\xff\xfe")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
            f.close();
            SettingsStore s(path);
            QVERIFY(s.keys().isEmpty());
            QVERIFY(!QFile::exists(path));
            const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")});
            QVERIFY(!aside.isEmpty());
            QFile kept(dir.file(aside.last()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), junk);
            // Removing the moved-aside copy leaves the next round only its own copy to find.
            QVERIFY(QFile::remove(dir.file(aside.last())));
            // The store keeps working after the damage.
            QVERIFY(s.setBool(QStringLiteral("ok"), true));
            SettingsStore t(path);
            QCOMPARE(t.getBool(QStringLiteral("ok")), std::optional<bool>(true));
            QFile::remove(path);
        }
    }

    void killedWriterNeverLeavesTornFile() {
        TempDataDir dir;
        const QString path = dir.file(QStringLiteral("settings.json"));
        auto* rng = QRandomGenerator::global();
        // Thirty rounds with kill delays of 0 to 39 ms spread the kill over different points of a
        // write.
        for (int round = 0; round < 30; ++round) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), path});
            QVERIFY(p.waitForStarted());
            // The child's "ready" line means at least one write has finished, so the file exists
            // before the kill.
            QVERIFY(p.waitForReadyRead(30000));
            QTest::qWait(static_cast<int>(rng->bounded(0, 40)));
            p.kill();
            QVERIFY(p.waitForFinished());
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            QVERIFY2(err.error == QJsonParseError::NoError && doc.isObject(), qPrintable(err.errorString()));
        }
        SettingsStore s(path);
        QVERIFY(s.getInt(QStringLiteral("counter")).has_value());
        // No round left a file that the store judged damaged.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")}).size(), 0);
    }

    // The option and its value, given as a separate argument or after '=', are taken out of args;
    // without a value the call fails and args stay unchanged.
    void dataDirOption_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("rest");
        QTest::newRow("separate") << QStringList{QStringLiteral("agent"), QStringLiteral("--data-dir"),
                                                 QStringLiteral("/tmp/x")}
                                  << true << QStringLiteral("/tmp/x") << QStringList{QStringLiteral("agent")};
        QTest::newRow("equals") << QStringList{QStringLiteral("--data-dir=/tmp/y"), QStringLiteral("z")} << true
                                << QStringLiteral("/tmp/y") << QStringList{QStringLiteral("z")};
        QTest::newRow("missing value") << QStringList{QStringLiteral("--data-dir")} << false << QString()
                                       << QStringList{QStringLiteral("--data-dir")};
    }
    void dataDirOption() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, dir);
        QFETCH(QStringList, rest);
        // Resetting before and after keeps one row's data directory from leaking into the next row
        // or into other tests.
        AppPaths::setDataDir(QString());
        QCOMPARE(AppPaths::applyDataDirOption(args), ok);
        QCOMPARE(args, rest);
        if (ok)
            QCOMPARE(AppPaths::dataDir(), dir);
        AppPaths::setDataDir(QString());
    }

    // PrefsReload::maybe reloads at most once per 1200 ms: calls at 0, 600 and 1199 ms give one
    // reload, and a call at 1200 ms gives a second.
    void prefsReloadCoalescesWithin1200ms() {
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        ScopedClock scoped(clock);
        SettingsStore& s = dir.settings();
        const int before = s.reloadCount();
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await PrefsReload::maybe(s);
            clock.advanceMs(600);
            co_await PrefsReload::maybe(s);
            clock.advanceMs(599);
            co_await PrefsReload::maybe(s);
        });
        QCOMPARE(s.reloadCount() - before, 1);
        clock.advanceMs(1); // 1200 ms after the start of the last reload
        RUN_CORO([&]() -> QCoro::Task<void> { co_await PrefsReload::maybe(s); });
        QCOMPARE(s.reloadCount() - before, 2);
    }
};

// Started with exactly "--writer <path>", the process becomes the child writer before any
// QCoreApplication exists; otherwise it runs the test slots.
int main(int argc, char* argv[]) {
    if (argc == 3 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestSettingsStore t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_settings_store.moc"
