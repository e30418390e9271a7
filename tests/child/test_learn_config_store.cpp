/*
 * Tests the store that keeps the learning feature's config and its daily reward counters in one
 * SettingsStore, with every test on a fresh TempDataDir. The config is held as JSON text under one
 * key, and any unreadable text loads as a default LearnConfig. The counters are a list of rewarded
 * ids, a count and a day stamp. A FakeClock installed through ScopedClock decides what "today" is.
 * Whenever the stored stamp differs from today, the first read or write clears the counters before
 * it answers.
 */
#include "clock.h"
#include "coro_test.h"
#include "learn_config_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {
// Settings keys for the daily counters; the tests read them directly to check what reached the
// settings, not only what the store reports.
const QString kDone = QStringLiteral("morvantel_learn_done_today");
const QString kCount = QStringLiteral("morvantel_learn_rewarded_count");
const QString kDate = QStringLiteral("morvantel_learn_rewarded_date");
} // namespace

class TestLearnConfigStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows are empty text, truncated JSON, a JSON array instead of an object, and a config with
    // "8" given as a string where a number is expected. The last row shows that one mistyped field
    // discards the whole config, including its enabled:true.
    void unreadableConfigLoadsAsDefault_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not json") << QStringLiteral("{\"enabled\":tr");
        QTest::newRow("an array") << QStringLiteral("[1]");
        QTest::newRow("bad number") << QStringLiteral(R"({"enabled":true,"learnStartHour":"8"})");
    }
    // The raw text goes straight under the config key, bypassing save(), so load() is what must
    // reject it.
    void unreadableConfigLoadsAsDefault() {
        QFETCH(QString, text);
        TempDataDir dir;
        dir.settings().setString(QStringLiteral("morvantel_learn_config"), text);
        QCOMPARE(LearnConfigStore(dir.settings()).load(), LearnConfig());
    }

    // The argument-less create() has to land on the same settings that dir.settings() returns,
    // because the saved text is checked there.
    void saveAndLoad() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            LearnConfigStore store = co_await LearnConfigStore::create();
            CO_COMPARE(store.load(), LearnConfig());
            LearnConfig c;
            c.setEnabled(true);
            c.setRewardMinutesOverride(10);
            c.setAllowedSubjectIds({3});
            CO_VERIFY(co_await store.save(c));
            // The stored value is exactly the UTF-8 text of c.toJson(), with no wrapper around it.
            CO_COMPARE(dir.settings().getString(QStringLiteral("morvantel_learn_config")),
                       std::optional<QString>(QString::fromUtf8(c.toJson().toJson())));
            CO_COMPARE(store.load(), c);
        });
    }

    // Two SettingsStore objects on one file act as two writers. mine is reloaded first, so the
    // only new data is what other writes afterwards.
    void createSeesAConfigWrittenByAnotherWriter() {
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        ScopedClock scoped(clock);
        SettingsStore& mine = dir.settings();
        mine.reload();
        SettingsStore other(mine.filePath());
        other.setString(QStringLiteral("morvantel_learn_config"), QStringLiteral(R"({"enabled":true})"));
        // A store built directly over mine does not yet see other's enabled:true.
        QVERIFY(!LearnConfigStore(mine).load().enabled());
        // The clock moves two seconds before create(mine), and create() then reads the value that
        // the direct constructor missed.
        clock.advanceSecs(2);
        RUN_CORO([&]() -> QCoro::Task<void> {
            LearnConfigStore store = co_await LearnConfigStore::create(mine);
            CO_VERIFY(store.load().enabled());
        });
    }

    // Starts two minutes before midnight, so two one-minute steps cross into the next day.
    void countersRollOverAtMidnight() {
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(23, 58)));
        ScopedClock scoped(clock);
        RUN_CORO([&]() -> QCoro::Task<void> {
            LearnConfigStore store(dir.settings());
            CO_COMPARE(store.rewardedCountToday(), 0);
            // After the first count query, the date key already holds the fake clock's day, even
            // though nothing has been rewarded yet.
            CO_COMPARE(dir.settings().getString(kDate), std::optional<QString>(QStringLiteral("20260305")));
            CO_VERIFY(!store.alreadyRewardedToday(5));
            CO_VERIFY(co_await store.markRewarded(5));
            CO_VERIFY(co_await store.markRewarded(12));
            CO_VERIFY(store.alreadyRewardedToday(5));
            CO_VERIFY(store.alreadyRewardedToday(12));
            CO_VERIFY(!store.alreadyRewardedToday(1));
            CO_COMPARE(store.rewardedCountToday(), 2);
            // Ids are stored as strings in the order they were marked.
            CO_COMPARE(dir.settings().getStringList(kDone),
                       std::optional<QStringList>(QStringList{QStringLiteral("5"), QStringLiteral("12")}));

            clock.advanceSecs(60); // 23:59, still the same day
            CO_COMPARE(store.rewardedCountToday(), 2);

            // The first call on the new day resets all three keys in the settings: the stamp moves
            // to the next day, the count goes to 0 and the list empties. Only then does it answer.
            clock.advanceSecs(60); // 00:00 of the next day
            CO_VERIFY(!store.alreadyRewardedToday(5));
            CO_COMPARE(dir.settings().getString(kDate), std::optional<QString>(QStringLiteral("20260306")));
            CO_COMPARE(dir.settings().getInt(kCount), std::optional<qint64>(0));
            CO_COMPARE(dir.settings().getStringList(kDone), std::optional<QStringList>(QStringList()));
            CO_VERIFY(co_await store.markRewarded(5));
            CO_COMPARE(store.rewardedCountToday(), 1);

            // What was written is on disk for the next process.
            SettingsStore again(dir.settings().filePath());
            // A new SettingsStore on the file reads a count of 1, so markRewarded reached disk and
            // did not stay in memory.
            CO_COMPARE(again.getInt(kCount), std::optional<qint64>(1));
        });
    }

    // The stored stamp is the day before the fake day, absent, or the day after. A stamp in the
    // future also counts as a different day.
    void firstOperationOfANewDayResetsBeforeAnswering_data() {
        QTest::addColumn<QString>("storedDate"); // empty: no date stored
        QTest::newRow("older day") << QStringLiteral("20260304");
        QTest::newRow("no date") << QString();
        QTest::newRow("later day") << QStringLiteral("20260306");
    }
    // Seeds a count of 4 and ids 1 and 2 under a stale or missing stamp. The very first question
    // must already see the reset: id 1 is not rewarded and the count is 0.
    void firstOperationOfANewDayResetsBeforeAnswering() {
        QFETCH(QString, storedDate);
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        ScopedClock scoped(clock);
        SettingsStore& s = dir.settings();
        if (!storedDate.isEmpty())
            s.setString(kDate, storedDate);
        s.setInt(kCount, 4);
        s.setStringList(kDone, {QStringLiteral("1"), QStringLiteral("2")});
        LearnConfigStore store(s);
        QVERIFY(!store.alreadyRewardedToday(1));
        QCOMPARE(store.rewardedCountToday(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLearnConfigStore)
#include "test_learn_config_store.moc"
