/*
 * Tests ScheduleEnforcer without a network. A Rig wires AppController, UsageTracker, RuleStore and
 * the enforcer onto one temporary settings store, with a fake clock and a fake native layer
 * installed for the Rig's lifetime. Tests write used minutes, homework, penalties and rules
 * straight into settings, run evaluate(), and check the chosen LockReason and message, the
 * controller's lock and kiosk state, the reported changes and the warnings. The cases show the
 * order of decisions: a manual lock is left alone, homework comes before blocked windows, and
 * blocked windows come before the daily limit. Overrides from a manual unlock or granted minutes
 * suspend windows and the limit but not homework.
 */
#include "app_controller.h"
#include "clock.h"
#include "coro_test.h"
#include "date_key.h"
#include "fake_win_native.h"
#include "homework_store.h"
#include "json_read.h"
#include "log.h"
#include "log_capture.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QtTest>
#include <memory>

namespace {
// A Saturday morning.
const QDateTime kStart(QDate(2026, 2, 14), QTime(10, 0, 0));
// Settings key for the persisted manual lock; it is true after a manual lock and false after an
// unlock or grant.
const QString kManualKey = QStringLiteral("morvantel_manual_lock");
// Lock texts for the daily limit and for the manual lock, compared verbatim with lockReason() and
// with the change reports.
const QString kLimitMessage = QStringLiteral("Đã hết thời gian sử dụng hôm nay");
const QString kManualMessage = QStringLiteral("Phụ huynh khóa máy");

// Turns test JSON into a rule and aborts the whole run with qFatal if it does not read. This keeps
// a typo in a row from silently testing the default rule.
TimeLimitRule ruleFrom(const QByteArray& json) {
    const auto obj = Json::parseObject(json);
    const auto rule = obj ? TimeLimitRule::fromJson(*obj) : std::nullopt;
    if (!rule)
        qFatal("test rule does not read: %s", json.constData());
    return *rule;
}

// A child agent without network: controller, tracker, rule store and enforcer on one temp settings store,
// with the fake clock and the fake native layer.
struct Rig {
    // Members are built in declaration order. The temp dir exists, and the fake clock and native
    // layer are installed, before the controller, rule store and tracker are built; teardown runs
    // in reverse.
    TempDataDir dir;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    FakeWinNative native;
    ScopedNative scopedNative{native};
    AppController controller;
    // The tracker is created by a coroutine in the constructor body, so it is held by pointer and
    // filled in after the initialiser list.
    std::unique_ptr<UsageTracker> tracker;
    RuleStore rules;
    // makeEnforcer replaces this enforcer, which lets a test stand in for an agent restart on the
    // same settings.
    std::unique_ptr<ScheduleEnforcer> enforcer;
    // Every (locked, message) pair the enforcer reports, in order, including unlock reports.
    QList<std::pair<bool, QString>> changes;
    QStringList warnings;
    // Optional extra hook run after each recorded change. The re-entrancy test uses it to call
    // evaluate() from inside an evaluation.
    std::function<void(bool)> onChange;

    // The rule is saved before the enforcer is made because makeEnforcer hands it rules.loadRule()
    // as the starting rule.
    explicit Rig(const QByteArray& ruleJson = "{}", const QDateTime& start = kStart)
        : clock(start), controller(&dir.settings()), rules(dir.settings()) {
        controller.setWarningHook([this](const QString& m) { warnings << m; });
        saveRule(ruleJson);
        TestLib::runCoro(
            [this]() -> QCoro::Task<void> { tracker = co_await UsageTracker::create(dir.settings()); });
        makeEnforcer();
    }

    SettingsStore& settings() { return dir.settings(); }

    void makeEnforcer() {
        enforcer = std::make_unique<ScheduleEnforcer>(
            controller, *tracker, rules, rules.loadRule(),
            [this](bool locked, const QString& message) {
                changes.append({locked, message});
                if (onChange)
                    onChange(locked);
            },
            &dir.settings());
    }

    void saveRule(const QByteArray& json) {
        const TimeLimitRule rule = ruleFrom(json);
        TestLib::runCoro([this, rule]() -> QCoro::Task<void> { co_await rules.saveRule(rule); });
    }

    // Used time is stored in seconds under a per-day key, next to the day it belongs to. For
    // example, 45 minutes becomes 2700.
    void setUsed(int minutes) {
        settings().setString(QStringLiteral("win_used_date"), todayKey());
        settings().setInt(QStringLiteral("win_used_") + todayKey(), qint64(minutes) * 60);
    }

    // Saves one homework item with the given status and deadline in milliseconds since the epoch.
    // The data rows use 0 to mean no deadline.
    void setHomework(const QString& status, qint64 deadlineAt) {
        Homework hw;
        hw.id = QStringLiteral("1");
        hw.content = QStringLiteral("Toán trang 12");
        hw.status = status;
        hw.createdAt = 1;
        hw.deadlineAt = deadlineAt;
        TestLib::runCoro([this, hw]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(settings());
            co_await store.save(hw);
        });
    }

    void clearHomework() {
        TestLib::runCoro([this]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(settings());
            co_await store.clear();
        });
    }

    // One evaluate(); the error text, empty when it succeeded.
    QString evaluate() {
        QString error;
        TestLib::runCoro([this, &error]() -> QCoro::Task<void> {
            try {
                co_await enforcer->evaluate();
            } catch (const ScheduleEnforcer::EvaluationError& e) {
                error = QString::fromStdString(e.what());
            }
        });
        return error;
    }

    // Runs one asynchronous enforcer call, such as a manual lock or a grant, to completion before
    // the test goes on.
    void run(std::function<QCoro::Task<void>(ScheduleEnforcer&)> step) {
        TestLib::runCoro([this, step]() -> QCoro::Task<void> { co_await step(*enforcer); });
    }

    // Looks only at the enforcer's reason, not at the controller, so tests can compare the two
    // separately.
    bool locked() const { return enforcer->reason() != LockReason::none; }
};

// Builds one blocked-window object. The label is read as UTF-8 because labels carry accented text,
// while the times are plain Latin-1.
QString window(const char* label, const char* start, const char* end) {
    return QStringLiteral(R"({"label":"%1","startTime":"%2","endTime":"%3"})")
        .arg(QString::fromUtf8(label), QString::fromLatin1(start), QString::fromLatin1(end));
}
} // namespace

// Registers LockReason so it can serve as a QTest data column.
Q_DECLARE_METATYPE(LockReason)

class TestScheduleEnforcer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    // A zero limit locks on the first evaluation. Because the rule has an allowed app, the
    // controller also enters kiosk mode with that name lowercased, so "Paint.exe" becomes
    // "paint.exe". The log line counts the allowed apps.
    void limitZeroLocksAtOnce() {
        Rig r(R"({"dailyLimitMinutes":0,"allowedApps":["Paint.exe"]})");
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
        QCOMPARE(r.enforcer->lockReason(), kLimitMessage);
        QVERIFY(r.controller.isDeviceLocked());
        QVERIFY(r.controller.isKiosk());
        QCOMPARE(r.controller.allowedSet(), QSet<QString>{QStringLiteral("paint.exe")});
        QCOMPARE(r.changes, (QList<std::pair<bool, QString>>{{true, kLimitMessage}}));
        QVERIFY(TestLib::loggedLines().contains(
            QStringLiteral("[ScheduleEnforcer] KHÓA: Đã hết thời gian sử dụng hôm nay (1 app được phép)")));
        // An unchanged reason does not lock again.
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), 1);
    }

    // With "{}", 120 minutes locks and less does not, so the default limit is 120. The 21:00–07:00
    // window locks at 21:00 and 06:59 but not at 07:01, which covers windows that cross midnight.
    // Overlapping windows report the first one in list order. Allow-windows mode locks only
    // outside every window, and never when no windows exist. windowsEnabled false ignores the
    // windows in both modes.
    void decisions_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("used");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<LockReason>("reason");
        QTest::addColumn<QString>("message");

        const QByteArray night =
            "{\"blockedWindows\":[" + window("Giờ ngủ", "21:00", "07:00").toUtf8() + "]}";
        const QByteArray nightOff = "{\"windowsEnabled\":false,\"blockedWindows\":[" +
                                    window("Giờ ngủ", "21:00", "07:00").toUtf8() + "]}";
        const QByteArray allow = "{\"allowWindowsMode\":true,\"blockedWindows\":[" +
                                 window("Sáng", "08:00", "10:00").toUtf8() + "," +
                                 window("Chiều", "15:00", "17:00").toUtf8() + "]}";
        const QByteArray two = "{\"blockedWindows\":[" + window("Học", "08:00", "12:00").toUtf8() + "," +
                               window("Sáng", "09:00", "11:00").toUtf8() + "]}";
        const QString inNight = QStringLiteral("Đang trong Giờ ngủ");
        const QString outside = QStringLiteral("Ngoài khung giờ được phép sử dụng");

        QTest::newRow("under the limit, no windows")
            << QByteArray("{}") << 60 << QTime(10, 0) << LockReason::none << QString();
        QTest::newRow("limit reached")
            << QByteArray("{}") << 120 << QTime(10, 0) << LockReason::dailyLimit << kLimitMessage;
        QTest::newRow("119 of 120 inside a window")
            << night << 119 << QTime(21, 0) << LockReason::schedule << inNight;
        QTest::newRow("schedule wins over the limit")
            << night << 500 << QTime(6, 59) << LockReason::schedule << inNight;
        QTest::newRow("after the window, over the limit")
            << night << 500 << QTime(7, 1) << LockReason::dailyLimit << kLimitMessage;
        QTest::newRow("first active window in list order")
            << two << 0 << QTime(9, 30) << LockReason::schedule << QStringLiteral("Đang trong Học");
        QTest::newRow("allow-windows mode outside every window")
            << allow << 0 << QTime(12, 0) << LockReason::schedule << outside;
        QTest::newRow("allow-windows mode inside a window")
            << allow << 0 << QTime(16, 0) << LockReason::none << QString();
        QTest::newRow("allow-windows mode without windows") << QByteArray(R"({"allowWindowsMode":true})") << 0
                                                            << QTime(3, 0) << LockReason::none << QString();
        QTest::newRow("windows disabled") << nightOff << 0 << QTime(23, 0) << LockReason::none << QString();
        QTest::newRow("allow-windows mode disabled")
            << QByteArray("{\"windowsEnabled\":false,\"allowWindowsMode\":true,\"blockedWindows\":[" +
                          window("Sáng", "08:00", "10:00").toUtf8() + "]}")
            << 0 << QTime(12, 0) << LockReason::none << QString();
    }
    void decisions() {
        QFETCH(QByteArray, rule);
        QFETCH(int, used);
        QFETCH(QTime, time);
        QFETCH(LockReason, reason);
        QFETCH(QString, message);
        // The Rig starts at the row's time, so the first evaluation sees that time.
        Rig r(rule, QDateTime(kStart.date(), time));
        r.setUsed(used);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), reason);
        QCOMPARE(r.enforcer->lockReason(), message);
        QCOMPARE(r.controller.isDeviceLocked(), reason != LockReason::none);
        // There is always a last change, even when nothing locks, because the first evaluation
        // also reports the unlocked state with the unlock message.
        QCOMPARE(r.changes.last(),
                 (std::pair<bool, QString>{reason != LockReason::none,
                                           message.isEmpty() ? QStringLiteral("Đã mở khóa") : message}));
    }

    // A 60-minute limit plus 15 reward minutes gives 75, which is above the 70 used, so the next
    // evaluation unlocks. A 10-minute penalty for today brings the limit to 65, below 70, so it
    // locks again.
    void rewardsRaiseAndPenaltiesLowerTheLimit() {
        Rig r(R"({"dailyLimitMinutes":60})");
        r.setUsed(70);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
        r.tracker->addRewardMinutes(15);
        QCOMPARE(r.enforcer->_effectiveLimitMinutes(), 75);
        // Without an override the reward alone unlocks at the next evaluation.
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        r.settings().setInt(HomeworkStore::penaltyKey(kStart.date()), 10);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->homeworkPenaltyMinutes(), 10);
        QCOMPARE(r.enforcer->_effectiveLimitMinutes(), 65);
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
    }

    // A manual lock is persisted and does not use kiosk mode. Assigned homework does not displace
    // it. After the controller is unlocked by hand and a new enforcer is made, the reason is none
    // until start(), whose evaluation restores the manual lock from the stored flag. stop() leaves
    // the device locked.
    void manualLockIsLeftAloneAndSurvivesARestart() {
        Rig r(R"({"dailyLimitMinutes":600})");
        r.run([](ScheduleEnforcer& e) { return e.setManualLock(true); });
        QCOMPARE(r.enforcer->reason(), LockReason::manual);
        QCOMPARE(r.enforcer->lockReason(), kManualMessage);
        QCOMPARE(r.settings().getBool(kManualKey), std::optional<bool>(true));
        QVERIFY(r.controller.isDeviceLocked());
        QVERIFY(!r.controller.isKiosk());

        r.setHomework(QStringLiteral("assigned"), 0);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::manual);
        QCOMPARE(r.enforcer->lockReason(), kManualMessage);
        r.clearHomework();

        // A new agent on the same settings: the controller forgets nothing and the enforcer locks again.
        r.changes.clear();
        r.controller.unlockDevice();
        r.makeEnforcer();
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        r.enforcer->start();
        QVERIFY(r.enforcer->isRunning());
        QVERIFY(TestLib::waitUntil([&] { return r.enforcer->reason() == LockReason::manual; }));
        QCOMPARE(r.enforcer->lockReason(), kManualMessage);
        QVERIFY(r.controller.isDeviceLocked());
        QCOMPARE(r.changes.first(), (std::pair<bool, QString>{true, kManualMessage}));
        r.enforcer->stop();
        QVERIFY(!r.enforcer->isRunning());
        QVERIFY(r.controller.isDeviceLocked());
    }

    // The window is 21:00–22:00 with 200 of 30 minutes used. A manual unlock at 21:00 sets an
    // override until 21:30. At 21:29:59 nothing locks and no warning is raised, yet homework still
    // locks inside the override. At 21:30 the window locks again, and at 22:01 the used time locks
    // for the limit.
    void manualUnlockGivesThirtyMinutes() {
        const QByteArray rule = "{\"dailyLimitMinutes\":30,\"blockedWindows\":[" +
                                window("Tối", "21:00", "22:00").toUtf8() + "]}";
        Rig r(rule, QDateTime(kStart.date(), QTime(21, 0)));
        r.setUsed(200);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::schedule);

        r.run([](ScheduleEnforcer& e) { return e.setManualLock(false); });
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        QVERIFY(!r.controller.isDeviceLocked());
        QCOMPARE(r.settings().getBool(kManualKey), std::optional<bool>(false));
        QCOMPARE(r.enforcer->overrideUntil(),
                 std::optional<QDateTime>(QDateTime(kStart.date(), QTime(21, 30))));

        r.clock.set(QDateTime(kStart.date(), QTime(21, 29, 59)));
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        QVERIFY(r.warnings.isEmpty()); // no warning while the override holds

        // Homework still locks inside the override.
        r.setHomework(QStringLiteral("assigned"), 0);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::homework);
        r.clearHomework();
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);

        r.clock.set(QDateTime(kStart.date(), QTime(21, 30)));
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::schedule);
        QCOMPARE(r.enforcer->lockReason(), QStringLiteral("Đang trong Tối"));
        r.clock.set(QDateTime(kStart.date(), QTime(22, 1)));
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
    }

    // The first grant at 10:00 runs until 10:15. The second, at 10:01, extends from the later of
    // now and the current end, giving 10:30. Rewards total 30, for an effective limit of 60 + 30 =
    // 90. At 10:45 the override has ended, so a 5-minute grant runs from now until 10:50. Zero and
    // negative grants add nothing, leaving 35.
    void grantExtendsTheOverride() {
        Rig r(R"({"dailyLimitMinutes":60})");
        r.setUsed(60);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);

        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(15); });
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        r.clock.advanceSecs(60);
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(15); });
        // From the later of now and the current end: 10:15 + 15 minutes.
        QCOMPARE(r.enforcer->overrideUntil(), std::optional<QDateTime>(kStart.addSecs(30 * 60)));
        QCOMPARE(r.tracker->rewardMinutes(), 30);
        QCOMPARE(r.enforcer->_effectiveLimitMinutes(), 90);

        // After the override has run out, the grant counts from now.
        r.clock.set(kStart.addSecs(45 * 60));
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(5); });
        QCOMPARE(r.enforcer->overrideUntil(), std::optional<QDateTime>(kStart.addSecs(50 * 60)));

        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(0); });
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(-3); });
        QCOMPARE(r.tracker->rewardMinutes(), 35);
    }

    // Granting minutes ends a manual lock, both in the controller and in the stored flag.
    void grantEndsAManualLock() {
        Rig r;
        r.run([](ScheduleEnforcer& e) { return e.setManualLock(true); });
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(10); });
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        QVERIFY(!r.controller.isDeviceLocked());
        QCOMPARE(r.settings().getBool(kManualKey), std::optional<bool>(false));
    }

    // updateRule drops the stored manual flag only when the new rule has enabled blocked windows,
    // and logs that it did. Otherwise the flag stays true.
    void updateRuleAndTheStoredManualLock_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<bool>("flagAfter");
        QTest::newRow("rule with active windows")
            << QByteArray("{\"blockedWindows\":[" + window("Ngủ", "22:00", "06:00").toUtf8() + "]}") << false;
        QTest::newRow("rule without windows") << QByteArray("{}") << true;
        QTest::newRow("windows switched off") << QByteArray("{\"windowsEnabled\":false,\"blockedWindows\":[" +
                                                            window("Ngủ", "22:00", "06:00").toUtf8() + "]}")
                                              << true;
    }
    void updateRuleAndTheStoredManualLock() {
        QFETCH(QByteArray, rule);
        QFETCH(bool, flagAfter);
        Rig r(R"({"dailyLimitMinutes":600})");
        r.run([](ScheduleEnforcer& e) { return e.setManualLock(true); });
        r.saveRule(rule);
        const TimeLimitRule next = ruleFrom(rule);
        r.run([next](ScheduleEnforcer& e) { return e.updateRule(next); });
        QCOMPARE(r.settings().getBool(kManualKey), std::optional<bool>(flagAfter));
        QCOMPARE(TestLib::loggedLines().contains(QStringLiteral(
                     "[Enforcer] Đã lưu khung giờ mới → bỏ khóa thủ công cũ để lịch có hiệu lực.")),
                 !flagAfter);
        // Either way the running agent decides afresh: at 10:00 nothing locks.
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        QVERIFY(!r.controller.isDeviceLocked());
        QVERIFY(!r.enforcer->overrideUntil().has_value());
    }

    // With 20 of 10 minutes used, a 5-minute grant unlocks only through its override, because 10 +
    // 5 = 15 is still below 20. Applying the same rule again drops the override, so the limit
    // locks once more.
    void updateRuleLocksAgainWithTheCurrentMessage() {
        Rig r(R"({"dailyLimitMinutes":10})");
        r.setUsed(20);
        QCOMPARE(r.evaluate(), QString());
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(5); });
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        const TimeLimitRule same = r.rules.loadRule();
        r.run([same](ScheduleEnforcer& e) { return e.updateRule(same); });
        // The override is gone with the new rule.
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
    }

    void unreadableWindowFailsTheEvaluation_data() {
        QTest::addColumn<bool>("lockedBefore");
        QTest::newRow("locked before") << true;
        QTest::newRow("unlocked before") << false;
    }
    // A window whose start reads "7h" makes evaluate throw EvaluationError. The lock state, the
    // controller and the change reports stay as they were. A second request runs and fails again
    // rather than being merged into the first. With windows disabled the same window is never
    // parsed, so evaluation succeeds.
    void unreadableWindowFailsTheEvaluation() {
        QFETCH(bool, lockedBefore);
        Rig r(lockedBefore ? R"({"dailyLimitMinutes":0})" : R"({"dailyLimitMinutes":100})");
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.locked(), lockedBefore);
        const int changesBefore = r.changes.size();
        // saveRule only writes settings, and the next evaluate picks the new rule up because each
        // evaluation reloads them.
        r.saveRule("{\"dailyLimitMinutes\":100,\"blockedWindows\":[" +
                   window("Hỏng", "7h", "09:00").toUtf8() + "]}");
        QVERIFY(!r.evaluate().isEmpty());
        QCOMPARE(r.locked(), lockedBefore);
        QCOMPARE(r.controller.isDeviceLocked(), lockedBefore);
        QCOMPARE(r.changes.size(), changesBefore);
        // Not stuck "evaluating": the next request runs and fails again instead of being folded away.
        QVERIFY(!r.evaluate().isEmpty());
        // The same window switched off is never looked at.
        r.saveRule("{\"dailyLimitMinutes\":100,\"windowsEnabled\":false,\"blockedWindows\":[" +
                   window("Hỏng", "7h", "09:00").toUtf8() + "]}");
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);
    }

    // Inside the first evaluation's change callback, two nested evaluate() calls return ready
    // tasks at once. They are merged into exactly one follow-up run. The reload count rises by 2
    // in total, the change count reaches 2, and a later request reloads a third time.
    void evaluateWhileEvaluatingRunsExactlyOneMore() {
        Rig r;
        bool reentered = false;
        bool nestedReturnedAtOnce = false;
        r.onChange = [&](bool) {
            if (reentered)
                return;
            reentered = true;
            auto first = r.enforcer->evaluate();
            auto second = r.enforcer->evaluate();
            nestedReturnedAtOnce = first.isReady() && second.isReady();
        };
        const int reloadsBefore = r.settings().reloadCount();
        QCOMPARE(r.evaluate(), QString());
        QVERIFY(reentered);
        QVERIFY(nestedReturnedAtOnce);
        // Each evaluation re-reads the settings once: the first plus exactly one folded request.
        QCOMPARE(r.settings().reloadCount() - reloadsBefore, 2);
        QCOMPARE(r.changes.size(), 2);
        // And the next request runs normally again.
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.settings().reloadCount() - reloadsBefore, 3);
    }

    // Deadline offsets are relative to the start time. 90 seconds overdue is reported as 2
    // minutes, so overdue time rounds up. 750 seconds left is reported as 12 minutes, so time left
    // rounds down. A submitted item shows the awaiting-approval text whatever its deadline.
    void homeworkMessages_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("deadlineOffsetSecs"); // 0 = no deadline
        QTest::addColumn<QString>("message");
        QTest::newRow("submitted") << QStringLiteral("submitted") << qint64(-3600)
                                   << QStringLiteral("Bài tập về nhà — chờ bố mẹ duyệt");
        QTest::newRow("overdue") << QStringLiteral("assigned") << qint64(-90)
                                 << QStringLiteral("Bài tập QUÁ HẠN 2 phút — đang bị trừ giờ chơi");
        QTest::newRow("no deadline") << QStringLiteral("assigned") << qint64(0)
                                     << QStringLiteral("Bài tập về nhà — làm xong mới mở");
        QTest::newRow("time left") << QStringLiteral("assigned") << qint64(12 * 60 + 30)
                                   << QStringLiteral("Bài tập về nhà — còn 12 phút để làm");
    }
    void homeworkMessages() {
        QFETCH(QString, status);
        QFETCH(qint64, deadlineOffsetSecs);
        QFETCH(QString, message);
        // Inside a forbidden window and over the limit: homework still comes first.
        Rig r("{\"dailyLimitMinutes\":0,\"blockedWindows\":[" + window("Sáng", "09:00", "11:00").toUtf8() +
              "]}");
        r.setHomework(status,
                      deadlineOffsetSecs == 0 ? 0 : kStart.addSecs(deadlineOffsetSecs).toMSecsSinceEpoch());
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::homework);
        QCOMPARE(r.enforcer->lockReason(), message);
        QCOMPARE(r.changes.last(), (std::pair<bool, QString>{true, message}));
    }

    // When the homework text changes from 12 to 11 minutes left after 60 seconds (690 seconds
    // remain), the lock is reported again. Renaming the active window does not cause a new report,
    // and the message keeps the old label.
    void homeworkMessageChangeLocksAgainButALabelChangeDoesNot() {
        Rig r("{\"blockedWindows\":[" + window("Sáng", "09:00", "11:00").toUtf8() + "]}");
        r.setHomework(QStringLiteral("assigned"), kStart.addSecs(12 * 60 + 30).toMSecsSinceEpoch());
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), 1);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), 1);
        r.clock.advanceSecs(60);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), 2);
        QCOMPARE(r.enforcer->lockReason(), QStringLiteral("Bài tập về nhà — còn 11 phút để làm"));

        r.clearHomework();
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->lockReason(), QStringLiteral("Đang trong Sáng"));
        const int changes = r.changes.size();
        r.saveRule("{\"blockedWindows\":[" + window("Buổi sáng", "09:00", "11:00").toUtf8() + "]}");
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), changes);
        QCOMPARE(r.enforcer->lockReason(), QStringLiteral("Đang trong Sáng"));
    }

    // The deadline was 20:00 yesterday and it is now 09:30, so the item is 810 minutes overdue.
    // The penalty counts only today's part, 570 minutes since midnight, and is stored under
    // today's penalty key. That leaves 600 − 570 = 30 minutes. After approval the penalty stays,
    // so 45 minutes used locks for the limit.
    void penaltyFromADeadlineYesterday() {
        Rig r(R"({"dailyLimitMinutes":600})", QDateTime(kStart.date(), QTime(9, 30)));
        r.setHomework(QStringLiteral("assigned"),
                      QDateTime(kStart.date().addDays(-1), QTime(20, 0)).toMSecsSinceEpoch());
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->homeworkPenaltyMinutes(), 570);
        QCOMPARE(r.settings().getInt(HomeworkStore::penaltyKey(kStart.date())).value_or(0), qint64(570));
        QCOMPARE(r.enforcer->lockReason(), QStringLiteral("Bài tập QUÁ HẠN 810 phút — đang bị trừ giờ chơi"));
        QCOMPARE(r.enforcer->_effectiveLimitMinutes(), 30);

        // Approved: the day's penalty stays and now shortens the limit below what was used.
        r.setUsed(45);
        r.clearHomework();
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->homeworkPenaltyMinutes(), 570);
        QCOMPARE(r.enforcer->reason(), LockReason::dailyLimit);
    }

    // The window start is placed the given number of minutes after now. A lock up to 5 minutes
    // away is reported, and a lock 6 minutes away is not. The earlier of limit and window wins,
    // and a tie is reported as by limit.
    void autoLockEta_data() {
        QTest::addColumn<int>("used");            // of 120 minutes
        QTest::addColumn<int>("windowInMinutes"); // -1 = no window
        QTest::addColumn<bool>("some");
        QTest::addColumn<bool>("byLimit");
        QTest::addColumn<int>("mins");
        QTest::newRow("nothing near") << 60 << -1 << false << false << 0;
        QTest::newRow("limit in 4") << 116 << -1 << true << true << 4;
        QTest::newRow("limit in 6 is too far") << 114 << -1 << false << false << 0;
        QTest::newRow("limit in 1") << 119 << -1 << true << true << 1;
        QTest::newRow("window in 2 before the limit in 4") << 116 << 2 << true << false << 2;
        QTest::newRow("window in 4 with the limit in 4") << 116 << 4 << true << true << 4;
        QTest::newRow("window in 5 alone") << 0 << 5 << true << false << 5;
        QTest::newRow("window in 6 is too far") << 0 << 6 << false << false << 0;
    }
    void autoLockEta() {
        QFETCH(int, used);
        QFETCH(int, windowInMinutes);
        QFETCH(bool, some);
        QFETCH(bool, byLimit);
        QFETCH(int, mins);
        // Starting 30 seconds past the hour puts each window 30 seconds nearer than its minute
        // count, once the HH:mm start drops the seconds. A window "in 5" is 4.5 minutes away and
        // reported as 5, and one "in 6" is 5.5 minutes away and too far.
        const QDateTime now = kStart.addSecs(30);
        QByteArray rule = "{}";
        if (windowInMinutes >= 0) {
            const QString start = now.addSecs(windowInMinutes * 60).toString(QStringLiteral("HH:mm"));
            rule = "{\"blockedWindows\":[" + window("Tối", start.toLatin1().constData(), "23:00").toUtf8() +
                   "]}";
        }
        Rig r(rule, now);
        r.setUsed(used);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        const auto eta = r.enforcer->minutesUntilAutoLock();
        QCOMPARE(eta.has_value(), some);
        if (some)
            QCOMPARE(*eta, (ScheduleEnforcer::AutoLockEta{byLimit, mins}));
        QCOMPARE(r.warnings.size(), some ? 1 : 0);
    }

    // At 116 of 120 minutes the limit warning names 4 minutes and the clock time 10:04. It is
    // raised once per approach. Moving away or locking clears it, so the next approach warns
    // again. No warning is raised while an override holds.
    void warningTextsAndOncePerApproach() {
        Rig r;
        r.setUsed(116);
        QCOMPARE(r.evaluate(), QString());
        const QString byLimit =
            QStringLiteral("Còn khoảng 4 phút chơi nữa là hết giờ hôm nay (khoảng 10:04) — máy "
                           "sẽ tự khóa. Hãy lưu lại việc đang làm nhé!");
        QCOMPARE(r.warnings, QStringList{byLimit});
        r.setUsed(117);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.warnings.size(), 1);
        // Moving away from the lock clears the warning; the next approach raises it again.
        r.setUsed(100);
        QCOMPARE(r.evaluate(), QString());
        r.setUsed(118);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.warnings.size(), 2);
        QVERIFY(r.warnings.last().startsWith(QStringLiteral("Còn khoảng 2 phút chơi")));
        // A lock in between also clears it.
        r.setUsed(120);
        QCOMPARE(r.evaluate(), QString());
        r.run([](ScheduleEnforcer& e) { return e.grantExtraMinutes(3); });
        QCOMPARE(r.warnings.size(), 2); // no warning while the override holds
    }

    // From 21:42:10 to 21:45 is 2 minutes 50 seconds, reported as 3. The warning is not repeated,
    // and reaching 21:45 locks without a new warning.
    void warningTextForTheSchedule() {
        Rig r("{\"blockedWindows\":[" + window("Ngủ", "21:45", "06:00").toUtf8() + "]}",
              QDateTime(kStart.date(), QTime(21, 42, 10)));
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.warnings,
                 QStringList{QStringLiteral(
                     "Còn 3 phút nữa tới giờ khóa máy (lúc 21:45). Hãy lưu lại việc đang làm nhé!")});
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.warnings.size(), 1);
        r.clock.set(QDateTime(kStart.date(), QTime(21, 45)));
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::schedule);
        QCOMPARE(r.warnings.size(), 1);
    }

    // Setting win_master_disabled unlocks a limit lock and clears the message. The next evaluation
    // reports no change.
    void masterSwitchUnlocks() {
        Rig r(R"({"dailyLimitMinutes":0})");
        QCOMPARE(r.evaluate(), QString());
        QVERIFY(r.controller.isDeviceLocked());
        r.settings().setBool(QStringLiteral("win_master_disabled"), true);
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.enforcer->reason(), LockReason::none);
        QVERIFY(!r.controller.isDeviceLocked());
        QCOMPARE(r.enforcer->lockReason(), QString());
        const int changes = r.changes.size();
        QCOMPARE(r.evaluate(), QString());
        QCOMPARE(r.changes.size(), changes);
    }

    // A manual unlock leaves kiosk mode but keeps the lowercased allowed set in the controller.
    void unlockKeepsTheAllowedListUncounted() {
        Rig r(R"({"dailyLimitMinutes":0,"allowedApps":["Paint.exe"]})");
        QCOMPARE(r.evaluate(), QString());
        QVERIFY(r.controller.isKiosk());
        r.run([](ScheduleEnforcer& e) { return e.setManualLock(false); });
        QVERIFY(!r.controller.isDeviceLocked());
        QVERIFY(!r.controller.isKiosk());
        QCOMPARE(r.controller.allowedSet(), QSet<QString>{QStringLiteral("paint.exe")});
        QVERIFY(TestLib::loggedLines().contains(QStringLiteral("[ScheduleEnforcer] MỞ KHÓA.")));
    }

    // Without a current enforcer, applyManualLockRemote yields no reply and background state reads
    // unlocked. With one set, it locks or unlocks and returns the message. Once the Rig and its
    // enforcer are destroyed, the slot is empty again.
    void processWideSlot() {
        QVERIFY(!ScheduleEnforcer::current());
        QVERIFY(!ScheduleEnforcer::backgroundIsLocked());
        std::optional<QJsonObject> reply = QJsonObject();
        TestLib::runCoro(
            [&]() -> QCoro::Task<void> { reply = co_await ScheduleEnforcer::applyManualLockRemote(true); });
        QVERIFY(!reply);
        {
            Rig r(R"({"dailyLimitMinutes":600})");
            ScheduleEnforcer::setCurrent(r.enforcer.get());
            TestLib::runCoro([&]() -> QCoro::Task<void> {
                reply = co_await ScheduleEnforcer::applyManualLockRemote(true);
            });
            QCOMPARE(reply.value_or(QJsonObject()),
                     (QJsonObject{{QStringLiteral("message"), QStringLiteral("Đã khóa thiết bị.")}}));
            QVERIFY(ScheduleEnforcer::backgroundIsLocked());
            QCOMPARE(r.enforcer->reason(), LockReason::manual);
            TestLib::runCoro([&]() -> QCoro::Task<void> {
                reply = co_await ScheduleEnforcer::applyManualLockRemote(false);
            });
            QCOMPARE(reply.value_or(QJsonObject()),
                     (QJsonObject{{QStringLiteral("message"), QStringLiteral("Đã mở khóa.")}}));
            QVERIFY(!ScheduleEnforcer::backgroundIsLocked());
        }
        // The slot never points at a destroyed enforcer.
        QVERIFY(!ScheduleEnforcer::current());
    }

    // start() arms a timer whose evaluation applies the zero limit without any direct evaluate()
    // call.
    void timerEvaluatesAfterStart() {
        Rig r(R"({"dailyLimitMinutes":0})");
        r.enforcer->start();
        QVERIFY(TestLib::waitUntil([&] { return r.enforcer->reason() == LockReason::dailyLimit; }));
        r.enforcer->stop();
    }
};

QTEST_GUILESS_MAIN(TestScheduleEnforcer)
#include "test_schedule_enforcer.moc"
