/*
 * Tests HomeworkStore, which keeps one homework record as JSON text under a single settings key
 * and keeps penalty minutes per day under keys named after the date. Each test uses a fresh
 * TempDataDir for its settings. When time matters, a FakeClock is installed through ScopedClock so
 * that now and the day boundary are fixed. The store is built with the awaited create, and save,
 * clear, assign, submit and accruePenalty are awaited inside RUN_CORO, while load and
 * penaltyMinutesToday are called directly.
 */
#include "clock.h"
#include "coro_test.h"
#include "homework_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {

// The raw key is read directly so the tests can see exactly what the store writes.
const QString kHomeworkKey = QStringLiteral("morvantel_homework");

// Local time in February 2026; for example, at(13, 23, 59, 30) is 13 February at 23:59:30.
QDateTime at(int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 2, day), QTime(hour, minute, second));
}

// A homework with status "assigned", a fixed id and createdAt of 1. A deadlineAt of 0 is used
// below to mean no deadline.
Homework assigned(qint64 deadlineAt) {
    Homework hw;
    hw.id = QStringLiteral("1");
    hw.content = QStringLiteral("Toán trang 12");
    hw.status = QStringLiteral("assigned");
    hw.createdAt = 1;
    hw.deadlineAt = deadlineAt;
    return hw;
}

} // namespace

class TestHomeworkStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadFallsBackToNone_data() {
        QTest::addColumn<QString>("stored");
        // A null string marks the row where the key is never written; the "empty" row writes an
        // empty string. Every row must load as Homework::none(), including a deadline stored as
        // text.
        QTest::newRow("absent") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("not json") << QStringLiteral("{\"id\":");
        QTest::newRow("array") << QStringLiteral("[]");
        QTest::newRow("time as text") << QStringLiteral(R"({"status":"assigned","deadlineAt":"soon"})");
    }
    void loadFallsBackToNone() {
        QFETCH(QString, stored);
        TempDataDir dir;
        if (!stored.isNull())
            dir.settings().setString(kHomeworkKey, stored);
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            CO_COMPARE(store.load(), Homework::none());
            CO_VERIFY(!store.load().isActive());
        });
    }

    void saveLoadClear() {
        TempDataDir dir;
        const Homework hw = assigned(1771000000000);
        // This penalty value must survive both save and clear, showing that clear removes only the
        // homework key.
        dir.settings().setInt(HomeworkStore::penaltyKey(QDate(2026, 2, 14)), 12);
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            CO_VERIFY(co_await store.save(hw));
            // The stored text matches the homework's own JSON serialisation byte for byte.
            CO_COMPARE(dir.settings().getString(kHomeworkKey).value_or(QString()).toUtf8(),
                       hw.toJson().toJson());
            // A second SettingsStore over the same file, read by a store built without create,
            // loads the same homework, so save reached the file.
            SettingsStore again(dir.file(QStringLiteral("settings.json")));
            CO_COMPARE(HomeworkStore(again).load(), hw);
            CO_VERIFY(co_await store.clear());
            CO_VERIFY(!dir.settings().containsKey(kHomeworkKey));
            CO_COMPARE(store.load(), Homework::none());
        });
        // The penalty key is a fixed prefix followed by the date in yyyyMMdd form, so 14 February
        // 2026 gives 20260214.
        QCOMPARE(dir.settings().getInt(QStringLiteral("morvantel_hw_penalty_20260214")),
                 std::optional<qint64>(12));
    }

    void assignAndSubmit() {
        TempDataDir dir;
        FakeClock clock(at(14, 8, 0));
        ScopedClock scoped(clock);
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            // Submitting with nothing stored fails and writes nothing.
            CO_VERIFY(!(co_await store.submit()));
            CO_VERIFY(!dir.settings().containsKey(kHomeworkKey));

            const qint64 created = clock.nowMs();
            // assign uses the current time in milliseconds both as createdAt and, as text, as the
            // id, with submittedAt left at 0.
            const Homework hw = co_await store.assign(QStringLiteral("Đọc 10 trang"), created + 3600000);
            CO_COMPARE(hw.id, QString::number(created));
            CO_COMPARE(hw.status, QStringLiteral("assigned"));
            CO_COMPARE(hw.createdAt, created);
            CO_COMPARE(hw.submittedAt, qint64(0));
            CO_COMPARE(hw.deadlineAt, created + 3600000);
            CO_COMPARE(store.load(), hw);

            clock.advanceSecs(600);
            CO_VERIFY(co_await store.submit());
            // After 600 seconds, submit stores the homework returned by copyWith for the new time.
            CO_COMPARE(store.load(), hw.copyWith(clock.nowMs()));

            // A homework whose status is not an active one cannot be submitted.
            Homework other = hw;
            other.status = QStringLiteral("done");
            co_await store.save(other);
            CO_VERIFY(!(co_await store.submit()));
            CO_COMPARE(store.load(), other);
        });
    }

    void penaltyAcrossMidnight() {
        TempDataDir dir;
        // Deadline Friday 20:00.
        FakeClock clock(at(13, 23, 59, 30));
        ScopedClock scoped(clock);
        const Homework hw = assigned(at(13, 20, 0).toMSecsSinceEpoch());
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            CO_COMPARE(co_await store.accruePenalty(hw), 239);
            CO_COMPARE(dir.settings().getInt(HomeworkStore::penaltyKey(QDate(2026, 2, 13))),
                       std::optional<qint64>(239));

            // Past midnight the count starts again from 0 for the new day.
            clock.set(at(14, 0, 0, 30));
            CO_COMPARE(store.penaltyMinutesToday(), 0);
            CO_COMPARE(co_await store.accruePenalty(hw), 0);
            CO_VERIFY(!dir.settings().containsKey(HomeworkStore::penaltyKey(QDate(2026, 2, 14))));

            // At 09:30 the count is 570 minutes since midnight, not 810 since the deadline, and
            // the earlier day's key keeps its 239.
            clock.set(at(14, 9, 30));
            CO_COMPARE(co_await store.accruePenalty(hw), 570);
            CO_COMPARE(store.penaltyMinutesToday(), 570);
            CO_COMPARE(dir.settings().getInt(QStringLiteral("morvantel_hw_penalty_20260214")),
                       std::optional<qint64>(570));
            CO_COMPARE(dir.settings().getInt(QStringLiteral("morvantel_hw_penalty_20260213")),
                       std::optional<qint64>(239));
        });
    }

    void penaltyTwiceWithinAMinute() {
        TempDataDir dir;
        // The deadline is 09:00 and now is 09:30:10, so the result is 30. After 45 s it is
        // 09:30:55 and still 30; after 5 s more it is 09:31:00 and becomes 31.
        FakeClock clock(at(14, 9, 30, 10));
        ScopedClock scoped(clock);
        const Homework hw = assigned(at(14, 9, 0).toMSecsSinceEpoch());
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            CO_COMPARE(co_await store.accruePenalty(hw), 30);
            clock.advanceSecs(45);
            CO_COMPARE(co_await store.accruePenalty(hw), 30);
            CO_COMPARE(store.penaltyMinutesToday(), 30);
            clock.advanceSecs(5);
            CO_COMPARE(co_await store.accruePenalty(hw), 31);
            CO_COMPARE(store.penaltyMinutesToday(), 31);
        });
    }

    void penaltyOnlyGrowsAndNeedsAnActiveDeadline_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("deadlineOffsetMin"); // relative to now; 0: no deadline
        QTest::addColumn<int>("storedBefore");         // -1: no key
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("storedAfter"); // -1: no key
        // Rows: no deadline, a future deadline or status "none" give 0 and write no key. Status
        // "done" returns the stored 7 untouched, "submitted" still accrues, and the stored value
        // is kept when higher and raised when lower.
        QTest::newRow("no deadline") << QStringLiteral("assigned") << qint64(0) << -1 << 0 << -1;
        QTest::newRow("deadline ahead") << QStringLiteral("assigned") << qint64(15) << -1 << 0 << -1;
        QTest::newRow("inactive") << QStringLiteral("none") << qint64(-15) << -1 << 0 << -1;
        QTest::newRow("unknown status") << QStringLiteral("done") << qint64(-15) << 7 << 7 << 7;
        QTest::newRow("submitted still counts")
            << QStringLiteral("submitted") << qint64(-15) << -1 << 15 << 15;
        QTest::newRow("higher stored kept") << QStringLiteral("assigned") << qint64(-15) << 40 << 40 << 40;
        QTest::newRow("lower stored raised") << QStringLiteral("assigned") << qint64(-15) << 3 << 15 << 15;
    }
    void penaltyOnlyGrowsAndNeedsAnActiveDeadline() {
        QFETCH(QString, status);
        QFETCH(qint64, deadlineOffsetMin);
        QFETCH(int, storedBefore);
        QFETCH(int, result);
        QFETCH(int, storedAfter);
        TempDataDir dir;
        FakeClock clock(at(14, 12, 0));
        ScopedClock scoped(clock);
        const QString key = QStringLiteral("morvantel_hw_penalty_20260214");
        if (storedBefore >= 0)
            dir.settings().setInt(key, storedBefore);
        // The offset is in minutes, so −15 gives a deadline 900000 ms before now.
        Homework hw = assigned(deadlineOffsetMin == 0 ? 0 : clock.nowMs() + deadlineOffsetMin * 60000);
        hw.status = status;
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            CO_COMPARE(co_await store.accruePenalty(hw), result);
        });
        // value_or(-1) maps a missing key to the −1 used in the data rows.
        QCOMPARE(dir.settings().getInt(key).value_or(-1), qint64(storedAfter));
    }
};

QTEST_GUILESS_MAIN(TestHomeworkStore)
#include "test_homework_store.moc"
