/*
 * Tests UsageTracker, which turns one-second ticks into whole minutes of use per day and stores
 * minutes and reward minutes in SettingsStore under per-day keys, with last_tracked_date naming
 * the day the stored counts belong to. Most tests install a FakeClock through ScopedClock and call
 * _tick once per simulated second via tick(), so time advances without waiting.
 * timerCountsOnceStarted instead lets the tracker's own timer run on real time. Trackers come from
 * the asynchronous create factory, driven to completion by makeTracker.
 */
#include "clock.h"
#include "coro_test.h"
#include "date_key.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QJsonArray>
#include <QtTest>
#include <memory>

namespace {
// Two minutes before midnight, so tests starting from it can cross into the next day in a few
// ticks.
const QDateTime kStart(QDate(2026, 2, 14), QTime(23, 58, 0));

// Rebuilds the settings key the tracker uses for a day's minutes, so tests can seed and read it
// directly.
QString minutesKey(const QDate& d) {
    return QStringLiteral("usage_") + dateKey(d) + QStringLiteral("_minutes");
}
QString rewardKey(const QDate& d) {
    return QStringLiteral("usage_") + dateKey(d) + QStringLiteral("_reward");
}

std::unique_ptr<UsageTracker> makeTracker(SettingsStore& s) {
    std::unique_ptr<UsageTracker> out;
    // The factory is asynchronous, so the result is captured from inside the coroutine; a null
    // tracker is caught by QVERIFY(t) in the caller.
    TestLib::runCoro([&]() -> QCoro::Task<void> { out = co_await UsageTracker::create(s); });
    return out;
}

// Moves the fake clock before each tick so every tick sees one more second; 90 ticks add 90
// seconds of use.
void tick(FakeClock& clock, UsageTracker& t, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        clock.advanceSecs(1);
        t._tick();
    }
}
} // namespace

class TestUsageTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsFullMinutes() {
        TempDataDir dir;
        // Starts an hour before midnight so no rollover happens during the test.
        FakeClock clock(kStart.addSecs(-3600));
        ScopedClock scoped(clock);
        auto t = makeTracker(dir.settings());
        QVERIFY(t);
        // 59 seconds make no full minute yet, so nothing is written to settings.
        tick(clock, *t, 59);
        QCOMPARE(t->minutesToday(), 0);
        QCOMPARE(t->pendingSeconds(), 59);
        QVERIFY(!dir.settings().getInt(minutesKey(kStart.date())));
        // The 60th second completes a minute, which is stored at once and empties the pending
        // seconds.
        tick(clock, *t, 1);
        QCOMPARE(t->minutesToday(), 1);
        QCOMPARE(t->pendingSeconds(), 0);
        QCOMPARE(dir.settings().getInt(minutesKey(kStart.date())).value_or(0), qint64(1));
        // 60 + 150 = 210 seconds: three minutes and 30 pending; stopTracking keeps the pending
        // seconds.
        tick(clock, *t, 150);
        t->stopTracking();
        QCOMPARE(t->minutesToday(), 3);
        QCOMPARE(t->pendingSeconds(), 30);
        QCOMPARE(dir.settings().getInt(minutesKey(kStart.date())).value_or(0), qint64(3));
    }

    // Every row stores 42 minutes and 10 reward minutes for today; only last_tracked_date changes,
    // and the stored counts are loaded only when it names today.
    void loadsTodayAndForgetsAnotherDay_data() {
        QTest::addColumn<QString>("lastTracked"); // "" = absent
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("reward");
        QTest::newRow("tracked today") << dateKey(kStart.date()) << 42 << 10;
        QTest::newRow("tracked yesterday") << dateKey(kStart.date().addDays(-1)) << 0 << 0;
        QTest::newRow("never tracked") << QString() << 0 << 0;
    }
    void loadsTodayAndForgetsAnotherDay() {
        QFETCH(QString, lastTracked);
        QFETCH(int, minutes);
        QFETCH(int, reward);
        TempDataDir dir;
        FakeClock clock(kStart);
        ScopedClock scoped(clock);
        SettingsStore& s = dir.settings();
        s.setInt(minutesKey(kStart.date()), 42);
        s.setInt(rewardKey(kStart.date()), 10);
        if (!lastTracked.isEmpty())
            s.setString(QStringLiteral("last_tracked_date"), lastTracked);
        auto t = makeTracker(s);
        QCOMPARE(t->minutesToday(), minutes);
        QCOMPARE(t->rewardMinutes(), reward);
        // Whatever was there before, create records today as the last tracked date.
        QCOMPARE(s.getString(QStringLiteral("last_tracked_date")).value_or(QString()),
                 dateKey(kStart.date()));
    }

    void rollsOverAtTheNextFullMinute() {
        TempDataDir dir;
        // Starts 30 seconds after kStart, so 60 ticks end 30 seconds before midnight.
        FakeClock clock(kStart.addSecs(30));
        ScopedClock scoped(clock);
        SettingsStore& s = dir.settings();
        auto t = makeTracker(s);
        tick(clock, *t, 60); // 23:59:30
        t->addRewardMinutes(15);
        QCOMPARE(t->minutesToday(), 1);
        // Crossing midnight alone changes nothing; the day switches only when a full minute is
        // counted.
        tick(clock, *t, 45); // 00:00:15 of the next day, 45 seconds pending
        QCOMPARE(t->minutesToday(), 1);
        QCOMPARE(t->rewardMinutes(), 15);
        QCOMPARE(t->pendingSeconds(), 45);
        // At the first full minute after midnight the day switches and today's counts start at
        // zero; that straddling minute is stored for neither day, while the earlier day keeps its
        // 1 minute and 15 reward minutes.
        tick(clock, *t, 15); // the next full minute of counting
        QCOMPARE(t->minutesToday(), 0);
        QCOMPARE(t->rewardMinutes(), 0);
        QCOMPARE(t->pendingSeconds(), 0);
        const QDate tomorrow = kStart.date().addDays(1);
        QCOMPARE(s.getString(QStringLiteral("last_tracked_date")).value_or(QString()), dateKey(tomorrow));
        QCOMPARE(s.getInt(minutesKey(tomorrow)).value_or(-1), qint64(0));
        QCOMPARE(s.getInt(minutesKey(kStart.date())).value_or(0), qint64(1));
        QCOMPARE(s.getInt(rewardKey(kStart.date())).value_or(0), qint64(15));
        // Counting resumes normally on the new day.
        tick(clock, *t, 60);
        QCOMPARE(t->minutesToday(), 1);
    }

    void rewardsAndResets() {
        TempDataDir dir;
        FakeClock clock(kStart.addSecs(-7200));
        ScopedClock scoped(clock);
        SettingsStore& s = dir.settings();
        auto t = makeTracker(s);
        // 130 seconds: two minutes and ten pending.
        tick(clock, *t, 130);
        t->addRewardMinutes(10);
        // Rewards add up (10 + 5 = 15) and are written to settings at once.
        t->addRewardMinutes(5);
        QCOMPARE(t->rewardMinutes(), 15);
        QCOMPARE(s.getInt(rewardKey(kStart.date())).value_or(0), qint64(15));

        // Clears minutes and pending seconds, in memory and in settings, but not rewards.
        t->resetUsageKeepRewards();
        QCOMPARE(t->minutesToday(), 0);
        QCOMPARE(t->pendingSeconds(), 0);
        QCOMPARE(t->rewardMinutes(), 15);
        QCOMPARE(s.getInt(minutesKey(kStart.date())).value_or(-1), qint64(0));

        tick(clock, *t, 60);
        // resetToday clears both counts, including the minute just counted.
        t->resetToday();
        QCOMPARE(t->minutesToday(), 0);
        QCOMPARE(t->rewardMinutes(), 0);
        QCOMPARE(s.getInt(minutesKey(kStart.date())).value_or(-1), qint64(0));
        QCOMPARE(s.getInt(rewardKey(kStart.date())).value_or(-1), qint64(0));
    }

    void lastSevenDays() {
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
        ScopedClock scoped(clock);
        auto t = makeTracker(dir.settings());
        // With nothing stored, all seven days appear with 0 minutes, today first, newest to
        // oldest.
        QByteArray empty = t->getLast7Days().toJson();
        QCOMPARE(
            empty,
            QByteArray("[{\"date\":\"2026-03-02\",\"minutes\":0},{\"date\":\"2026-03-01\",\"minutes\":0},"
                       "{\"date\":\"2026-02-28\",\"minutes\":0},{\"date\":\"2026-02-27\",\"minutes\":0},"
                       "{\"date\":\"2026-02-26\",\"minutes\":0},{\"date\":\"2026-02-25\",\"minutes\":0},"
                       "{\"date\":\"2026-02-24\",\"minutes\":0}]"));
        // Values written after the tracker exists still show up, so getLast7Days reads settings on
        // each call; the second key is the day before the oldest listed one.
        dir.settings().setInt(minutesKey(QDate(2026, 2, 28)), 75);
        dir.settings().setInt(minutesKey(QDate(2026, 2, 23)), 99); // eight days back: not listed
        const QJsonArray days = t->getLast7Days().toQt().toArray();
        QCOMPARE(days.size(), 7);
        // Index 2 is two days before today.
        QCOMPARE(days.at(2).toObject().value(QStringLiteral("minutes")).toInteger(), qint64(75));
        for (const QJsonValue& d : days)
            QVERIFY(d.toObject().value(QStringLiteral("minutes")).toInteger() != 99);
    }

    // No FakeClock here, so the tracker's timer runs on real time.
    void timerCountsOnceStarted() {
        TempDataDir dir;
        auto t = makeTracker(dir.settings());
        t->startTracking();
        // Starting twice is allowed and leaves it tracking.
        t->startTracking();
        QVERIFY(t->isTracking());
        QVERIFY(TestLib::waitUntil([&] { return t->pendingSeconds() >= 1; }, 5000));
        t->stopTracking();
        QVERIFY(!t->isTracking());
        const int after = t->pendingSeconds();
        // After stopping, 1.2 seconds of events add no pending seconds, so the timer no longer
        // ticks.
        TestLib::processEventsFor(1200);
        QCOMPARE(t->pendingSeconds(), after);
    }
};

QTEST_GUILESS_MAIN(TestUsageTracker)
#include "test_usage_tracker.moc"
