/*
 * Tests AppController, the child-side monitor. On each tick it reads the foreground executable
 * from the native layer, decides whether to minimise it, and counts used seconds that it stores
 * into settings in batches. It also persists the lock, kiosk and app lists. World installs a
 * FakeClock and a FakeWinNative for one test, and tests call _tick() directly through tickSeconds,
 * moving the clock first, so time and the foreground app are fully controlled. Daily minutes are
 * read from a per-day settings key, relative to a base recorded when a UsageAnchorStore reset is
 * taken into account.
 */
#include "app_controller.h"
#include "clock.h"
#include "coro_test.h"
#include "date_key.h"
#include "fake_win_native.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "time_limit_rule.h"
#include "usage_anchor_store.h"

#include <QtTest>
#include <memory>

namespace {
// Starting time of every World clock, in mid-afternoon, so hundreds of one-second ticks stay
// within the same day until a test moves past midnight.
const QDateTime kStart(QDate(2026, 2, 14), QTime(15, 0, 0));

// Settings key holding one day's used seconds: the prefix plus dateKey of that day.
QString usedKey(const QDate& d) {
    return QStringLiteral("win_used_") + dateKey(d);
}

// One test's world: a temp data folder, a fake clock and a fake native layer.
struct World {
    TempDataDir dir;
    FakeClock clock{kStart};
    ScopedClock scopedClock{clock};
    FakeWinNative native;
    ScopedNative scopedNative{native};
    SettingsStore& settings() { return dir.settings(); }
};

// Runs n monitor ticks, one second apart on the fake clock.
QCoro::Task<void> tickSeconds(World& w, AppController& c, int n) {
    // The clock moves before each tick, so the nth tick sees a time n seconds after the start.
    for (int i = 0; i < n; ++i) {
        w.clock.advanceSecs(1);
        co_await c._tick();
    }
}
} // namespace

class TestAppController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // While locked, only apps on the allowed list stay, whether or not kiosk is on. While
    // unlocked, blocked apps are minimised, and kiosk restricts use to the allowed list. An app on
    // both lists is usable while locked but blocked while unlocked. Names match
    // case-insensitively, and the controller's own executable is never minimised.
    void blockDecision_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<bool>("minimised");

        const QStringList none;
        const QStringList game{QStringLiteral("game.exe")};
        const QStringList mixedAllowed{QStringLiteral("MineCraft.EXE")};
        QTest::newRow("locked, empty allowed list, app on no list")
            << true << false << none << none << QStringLiteral("notepad.exe") << true;
        QTest::newRow("locked, allowed in mixed case stays")
            << true << true << mixedAllowed << game << QStringLiteral("minecraft.exe") << false;
        QTest::newRow("locked, blocked app with an allowed list")
            << true << true << mixedAllowed << game << QStringLiteral("game.exe") << true;
        QTest::newRow("locked, other app with an allowed list")
            << true << true << mixedAllowed << game << QStringLiteral("notepad.exe") << true;
        QTest::newRow("locked, allowed list but kiosk off still allows")
            << true << false << mixedAllowed << none << QStringLiteral("minecraft.exe") << false;
        QTest::newRow("unlocked, blocked app")
            << false << false << none << game << QStringLiteral("game.exe") << true;
        QTest::newRow("unlocked, app on no list")
            << false << false << none << game << QStringLiteral("notepad.exe") << false;
        QTest::newRow("unlocked, allowed list without kiosk")
            << false << false << mixedAllowed << none << QStringLiteral("notepad.exe") << false;
        QTest::newRow("unlocked kiosk restricts to the allowed list")
            << false << true << mixedAllowed << none << QStringLiteral("notepad.exe") << true;
        QTest::newRow("on both lists: usable while locked")
            << true << true << game << game << QStringLiteral("game.exe") << false;
        QTest::newRow("on both lists: blocked while unlocked")
            << false << false << game << game << QStringLiteral("game.exe") << true;
        QTest::newRow("own window while locked")
            << true << false << none << none << QStringLiteral("morvantel_win.exe") << false;
        QTest::newRow("own window even when blocked")
            << false << false << none << QStringList{QStringLiteral("morvantel_win.exe")}
            << QStringLiteral("morvantel_win.exe") << false;
    }
    void blockDecision() {
        QFETCH(bool, locked);
        QFETCH(bool, kiosk);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, blocked);
        QFETCH(QString, foreground);
        QFETCH(bool, minimised);
        World w;
        AppController c(&w.settings());
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await c.setKioskMode(allowed, kiosk);
            c.syncBlockList(blocked);
            if (locked)
                c.lockDevice();
            w.native.setForeground(foreground);
            co_await tickSeconds(w, c, 3);
        });
        // Each tick minimises at most once, so a minimised app shows up once for each of the 3
        // ticks.
        QCOMPARE(w.native.minimized.size(), minimised ? 3 : 0);
    }

    // There are 12 system executables. Each one sits in the foreground for 20 s while the device
    // is locked and is neither minimised nor counted. One tick of notepad then runs at 12 × 20 + 1
    // = 241 s after the start; it is minimised and counted.
    void systemExecutablesAreNeverTouched() {
        World w;
        AppController c(&w.settings());
        QCOMPARE(AppController::systemExecutables().size(), 12);
        c.lockDevice();
        RUN_CORO([&]() -> QCoro::Task<void> {
            for (const QString& exe : AppController::systemExecutables()) {
                w.native.setForeground(exe);
                co_await tickSeconds(w, c, 20);
            }
            // The same second in an ordinary application is minimised and counted.
            w.native.setForeground(QStringLiteral("notepad.exe"));
            co_await tickSeconds(w, c, 1);
        });
        QCOMPARE(w.native.minimized, QStringList{QStringLiteral("notepad.exe")});
        // Four minutes passed since the controller started, so that one second is stored at once.
        QCOMPARE(c.pendingUsedSeconds(), 0);
        QCOMPARE(w.settings().getInt(usedKey(kStart.date())).value_or(0), qint64(1));
    }

    void allowedApplicationsAreNeverCounted_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    // Paint is allowed (stored as "Paint.exe", seen as "paint.exe"), with kiosk on only in the
    // locked row. In both rows, 40 s in front leaves nothing pending, nothing stored, zero minutes
    // and no minimise.
    void allowedApplicationsAreNeverCounted() {
        QFETCH(bool, locked);
        World w;
        AppController c(&w.settings());
        const QStringList paint{QStringLiteral("Paint.exe")};
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await c.setKioskMode(paint, locked);
            if (locked)
                c.lockDevice();
            w.native.setForeground(QStringLiteral("paint.exe"));
            co_await tickSeconds(w, c, 40);
        });
        QCOMPARE(c.pendingUsedSeconds(), 0);
        QVERIFY(!w.settings().getInt(usedKey(kStart.date())).has_value());
        QCOMPARE(c.getTodayUsageMinutes(), 0);
        QVERIFY(w.native.minimized.isEmpty());
    }

    // The master switch is set in settings before construction, and with it on, even a locked
    // controller with game.exe in front does nothing. It minimises nothing, counts nothing and
    // records no app.
    void masterSwitchStopsEverything() {
        World w;
        w.settings().setBool(QStringLiteral("win_master_disabled"), true);
        AppController c(&w.settings());
        c.lockDevice();
        QVERIFY(c.isMasterDisabled());
        w.native.setForeground(QStringLiteral("game.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await tickSeconds(w, c, 30); });
        QVERIFY(w.native.minimized.isEmpty());
        QCOMPARE(c.pendingUsedSeconds(), 0);
        QVERIFY(c.seenApps().isEmpty());
    }

    // An empty foreground name is skipped entirely: nothing is minimised, counted or recorded as
    // seen.
    void noForegroundWindowDoesNothing() {
        World w;
        AppController c(&w.settings());
        c.lockDevice();
        w.native.setForeground(QString());
        RUN_CORO([&]() -> QCoro::Task<void> { co_await tickSeconds(w, c, 5); });
        QVERIFY(w.native.minimized.isEmpty());
        QCOMPARE(c.pendingUsedSeconds(), 0);
        QVERIFY(c.seenApps().isEmpty());
    }

    // Each tick counts one second, whatever time passed. Pending seconds are stored when 15 have
    // built up, or once enough time has gone by. For example, 5 half-second ticks take 2.5 s; a 20
    // s pause plus one tick reaches 23.5 s and stores 6, while a 3 s pause reaches only 6.5 s and
    // leaves 6 pending.
    void usedSecondsAreStoredInBatches_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("pause");
        QTest::addColumn<int>("storedAfterOneMore");
        QTest::addColumn<int>("pendingAfterOneMore");
        QTest::newRow("14, pause 20 s, one more: 15 at once") << 14 << 20 << 15 << 0;
        QTest::newRow("5, pause 20 s, one more: 6 by time") << 5 << 20 << 6 << 0;
        QTest::newRow("5, pause 3 s, one more: still pending") << 5 << 3 << 0 << 6;
        QTest::newRow("14 without pause, 15th second by count") << 14 << 0 << 15 << 0;
    }
    void usedSecondsAreStoredInBatches() {
        QFETCH(int, before);
        QFETCH(int, pause);
        QFETCH(int, storedAfterOneMore);
        QFETCH(int, pendingAfterOneMore);
        World w;
        AppController c(&w.settings());
        w.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Ticks come every half second here so that only the count can trigger a store before the pause.
            for (int i = 0; i < before; ++i) {
                w.clock.advanceMs(500);
                co_await c._tick();
            }
        });
        QCOMPARE(c.pendingUsedSeconds(), before);
        QVERIFY(!w.settings().getInt(usedKey(kStart.date())).has_value());
        w.clock.advanceSecs(pause);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await tickSeconds(w, c, 1); });
        QCOMPARE(w.settings().getInt(usedKey(kStart.date())).value_or(0), qint64(storedAfterOneMore));
        QCOMPARE(c.pendingUsedSeconds(), pendingAfterOneMore);
        // The day's date is written alongside the stored count.
        if (storedAfterOneMore > 0)
            QCOMPARE(w.settings().getString(QStringLiteral("win_used_date")).value_or(QString()),
                     dateKey(kStart.date()));
    }

    // Resetting the anchor at the start time makes the reading drop from 90 minutes to 0 while the
    // stored total keeps growing. After 150 s the total is 5400 + 150, and the base stays at 5400,
    // so the reading is (5550 − 5400) / 60, rounded down to 2.
    void resetAnchorCountsFromZero() {
        World w;
        const QString today = dateKey(kStart.date());
        w.settings().setString(QStringLiteral("win_used_date"), today);
        w.settings().setInt(QStringLiteral("win_used_") + today, 90 * 60);
        AppController c(&w.settings());
        QCOMPARE(c.getTodayUsageMinutes(), 90);
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto anchor = co_await UsageAnchorStore::create(w.settings());
            co_await anchor.setNow();
            CO_COMPARE(anchor.anchorMs(), kStart.toMSecsSinceEpoch());
        });
        QCOMPARE(c.getTodayUsageMinutes(), 0);
        w.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await tickSeconds(w, c, 150); });
        QCOMPARE(c.getTodayUsageMinutes(), 2);
        // The day's stored figure keeps growing from 90 minutes; only the reading starts again.
        QCOMPARE(w.settings().getInt(QStringLiteral("win_used_") + today).value_or(0), qint64(90 * 60 + 150));
        QCOMPARE(w.settings().getInt(QStringLiteral("win_anchor_base")).value_or(-1), qint64(90 * 60));
        // A second reading with the same anchor does not move the base.
        QCOMPARE(c.getTodayUsageMinutes(), 2);
    }

    void firstReadingAfterMidnightIsZero_data() {
        QTest::addColumn<bool>("resetYesterday");
        QTest::newRow("no reset") << false;
        QTest::newRow("reset yesterday afternoon") << true;
    }
    // After 600 s the reading is 10 minutes; a reset at that point followed by 300 s more gives 5.
    // Just after midnight the reading is 0 whether or not there was a reset. 125 s later it is 2,
    // the date key moves to the new day, and yesterday's key keeps 600, or 900 with the reset.
    void firstReadingAfterMidnightIsZero() {
        QFETCH(bool, resetYesterday);
        World w;
        AppController c(&w.settings());
        w.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await tickSeconds(w, c, 600);
            if (resetYesterday) {
                co_await (co_await UsageAnchorStore::create(w.settings())).setNow();
                CO_COMPARE(c.getTodayUsageMinutes(), 0);
                co_await tickSeconds(w, c, 300);
            }
        });
        QCOMPARE(c.getTodayUsageMinutes(), resetYesterday ? 5 : 10);
        w.clock.set(QDateTime(kStart.date().addDays(1), QTime(0, 0, 30)));
        QCOMPARE(c.getTodayUsageMinutes(), 0);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await tickSeconds(w, c, 125); });
        QCOMPARE(c.getTodayUsageMinutes(), 2);
        QCOMPARE(w.settings().getString(QStringLiteral("win_used_date")).value_or(QString()),
                 dateKey(kStart.date().addDays(1)));
        QCOMPARE(w.settings().getInt(usedKey(kStart.date())).value_or(0), qint64(resetYesterday ? 900 : 600));
    }

    // The first controller lives in an inner scope, so it is destroyed before its settings are
    // read. Stored names are lowercased.
    void stateIsPersistedAndRestored() {
        World w;
        {
            AppController c(&w.settings());
            c.lockDevice();
            c.syncBlockList({QStringLiteral("Game.exe"), QStringLiteral("x.EXE")});
            c.setBrowserRedirectPackages({QStringLiteral("Chrome.exe")});
            const QStringList paint{QStringLiteral("Paint.exe")};
            RUN_CORO([&]() -> QCoro::Task<void> { co_await c.setKioskMode(paint, true); });
        }
        SettingsStore& s = w.settings();
        QCOMPARE(s.getBool(QStringLiteral("win_locked")), std::optional<bool>(true));
        QCOMPARE(s.getBool(QStringLiteral("win_kiosk")), std::optional<bool>(true));
        QCOMPARE(s.getStringList(QStringLiteral("win_allowed")).value_or(QStringList()),
                 QStringList{QStringLiteral("paint.exe")});
        QCOMPARE(s.getStringList(QStringLiteral("win_browser_redirect")).value_or(QStringList()),
                 QStringList{QStringLiteral("chrome.exe")});

        // A new controller on the same settings restores the lock, kiosk and lists through init(),
        // which also starts monitoring.
        AppController again(&s);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await again.init(); });
        QVERIFY(again.isMonitoring());
        QVERIFY(again.isDeviceLocked());
        QVERIFY(again.isKiosk());
        QCOMPARE(again.blockedSet(), (QSet<QString>{QStringLiteral("game.exe"), QStringLiteral("x.exe")}));
        QCOMPARE(again.allowedSet(), QSet<QString>{QStringLiteral("paint.exe")});
        QCOMPARE(again.browserRedirect(), QSet<QString>{QStringLiteral("chrome.exe")});

        w.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await tickSeconds(w, again, 4);
            co_await again.stopAndRelease();
        });
        QVERIFY(!again.isMonitoring());
        QVERIFY(!again.isDeviceLocked());
        QVERIFY(!again.isKiosk());
        QVERIFY(again.blockedSet().isEmpty());
        QCOMPARE(s.getBool(QStringLiteral("win_locked")), std::optional<bool>(false));
        QCOMPARE(s.getBool(QStringLiteral("win_kiosk")), std::optional<bool>(false));
        // The block list is released in memory only; the pending seconds are stored.
        QCOMPARE(s.getStringList(QStringLiteral("win_blocked")).value_or(QStringList()).size(), 2);
        QCOMPARE(s.getInt(usedKey(kStart.date())).value_or(0), qint64(4));
    }

    // blockApp stores the name lowercased and unblockApp matches it case-insensitively, so the
    // persisted list returns to just a.exe.
    void blockThenUnblockInOtherCase() {
        World w;
        AppController c(&w.settings());
        c.syncBlockList({QStringLiteral("a.exe")});
        QVERIFY(c.blockApp(QStringLiteral("Game.EXE")));
        QVERIFY(c.blockedSet().contains(QStringLiteral("game.exe")));
        QVERIFY(c.unblockApp(QStringLiteral("game.exe")));
        QCOMPARE(c.blockedSet(), QSet<QString>{QStringLiteral("a.exe")});
        QCOMPARE(w.settings().getStringList(QStringLiteral("win_blocked")).value_or(QStringList()),
                 QStringList{QStringLiteral("a.exe")});
    }

    void applyRuleRestrictsOnlyWhileLocked_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    // applyRule always takes the rule's blocked and allowed lists, but turns kiosk mode on only
    // while the device is locked.
    void applyRuleRestrictsOnlyWhileLocked() {
        QFETCH(bool, locked);
        World w;
        AppController c(&w.settings());
        if (locked)
            c.lockDevice();
        TimeLimitRule rule;
        rule.blockedApps = QStringList{QStringLiteral("Game.exe")};
        rule.allowedApps = QStringList{QStringLiteral("Paint.exe")};
        rule.kioskMode = true;
        RUN_CORO([&]() -> QCoro::Task<void> { co_await c.applyRule(rule); });
        QCOMPARE(c.blockedSet(), QSet<QString>{QStringLiteral("game.exe")});
        QCOMPARE(c.allowedSet(), QSet<QString>{QStringLiteral("paint.exe")});
        QCOMPARE(c.isKiosk(), locked);
    }

    // This is the only test that relies on the controller's own timer instead of calling _tick().
    // It waits up to 5000 ms for the blocked app to be minimised, then stops the controller so the
    // timer does not outlive World.
    void monitorRunsOnItsTimer() {
        World w;
        w.settings().setStringList(QStringLiteral("win_blocked"), {QStringLiteral("game.exe")});
        AppController c(&w.settings());
        w.native.setForeground(QStringLiteral("game.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await c.init(); });
        QVERIFY(TestLib::waitUntil([&] { return !w.native.minimized.isEmpty(); }, 5000));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await c.stopAndRelease(); });
    }

    // Seen apps are listed once each, in first-seen order, with 0 minutes after a second apiece.
    // currentApp follows the foreground at report time, so clearing the foreground makes its
    // package an empty string.
    void usageReportListsSeenAppsInOrder() {
        World w;
        AppController c(&w.settings());
        const QStringList order{QStringLiteral("b.exe"), QStringLiteral("explorer.exe"),
                                QStringLiteral("a.exe"), QStringLiteral("b.exe")};
        RUN_CORO([&]() -> QCoro::Task<void> {
            for (const QString& exe : order) {
                w.native.setForeground(exe);
                co_await tickSeconds(w, c, 1);
            }
            w.native.setForeground(QStringLiteral("a.exe"));
            CO_COMPARE(co_await c.getForegroundApp(), QStringLiteral("a.exe"));
        });
        QCOMPARE(
            c.getUsageReport().toJson(),
            QByteArray("{\"hasPermission\":true,\"currentApp\":{\"package\":\"a.exe\",\"appName\":\"a.exe\"},"
                       "\"apps\":[{\"package\":\"b.exe\",\"appName\":\"b.exe\",\"minutes\":0},"
                       "{\"package\":\"explorer.exe\",\"appName\":\"explorer.exe\",\"minutes\":0},"
                       "{\"package\":\"a.exe\",\"appName\":\"a.exe\",\"minutes\":0}]}"));
        w.native.setForeground(QString());
        QCOMPARE(c.getUsageReport()
                     .toQtObject()
                     .value(QStringLiteral("currentApp"))
                     .toObject()
                     .value(QStringLiteral("package")),
                 QJsonValue(QString()));
    }

    void platformOperationsDoNothing() {
        World w;
        AppController c(&w.settings());
        // These platform operations only return false or nothing here. A warning sent before any
        // hook is set is dropped, and only later messages reach the hook.
        QVERIFY(!c.requestUninstall(QStringLiteral("game.exe")));
        QVERIFY(!c.getPendingApproval());
        QVERIFY(!c.rawInvoke());
        QStringList warnings;
        c.warnChild(QStringLiteral("ignored without a hook"));
        c.setWarningHook([&](const QString& m) { warnings << m; });
        c.warnChild(QStringLiteral("x"));
        QCOMPARE(warnings, QStringList{QStringLiteral("x")});
    }
};

// Generates main() without a GUI application; the .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAppController)
#include "test_app_controller.moc"
