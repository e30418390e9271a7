/*
 * The rig is built in member order: the temporary folder, the scoped fake clock and the fake
 * native layer come first, so every later member is built against them. The tracker and the
 * enforcer are built in the constructor, because the tracker comes from an awaited factory and the
 * enforcer needs it. The HomeHost overrides return the rig's own objects or fixed values and
 * record each call. The helper methods drive the real stores one step at a time through
 * TestLib::runCoro.
 */
#pragma once

#include "app_controller.h"
#include "clock.h"
#include "coro_test.h"
#include "date_key.h"
#include "fake_win_native.h"
#include "home_host.h"
#include "home_page.h"
#include "homework_store.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QtTest>
#include <memory>

// A child agent without network for the home screen: the real controller, tracker, rule store and enforcer on
// a temporary data folder, with the fake clock and the fake native layer, behind a host that records what
// the screen asks of the program.
struct HomeRig final : HomeHost {
    TempDataDir dir;
    // A fixed start time, so every run sees the same date and hour.
    FakeClock clock{QDateTime(QDate(2026, 2, 14), QTime(10, 0, 0))};
    ScopedClock scopedClock{clock};
    FakeWinNative native;
    ScopedNative scopedNative{native};
    AppController appController{&dir.settings()};
    std::unique_ptr<UsageTracker> tracker;
    RuleStore rules{dir.settings()};
    std::unique_ptr<ScheduleEnforcer> scheduleEnforcer;

    QString code = QStringLiteral("482913");
    QString name = QStringLiteral("Minh");
    QString ip = QStringLiteral("192.168.1.23");
    // Each setOnline argument in call order.
    QList<bool> onlineCalls;
    int switchRoleCalls = 0;
    LinkRequestPrompt prompt;

    HomeRig() {
        TestLib::runCoro(
            [this]() -> QCoro::Task<void> { tracker = co_await UsageTracker::create(dir.settings()); });
        // Built only after the coroutine has filled tracker, which it dereferences; the state
        // callback does nothing.
        scheduleEnforcer = std::make_unique<ScheduleEnforcer>(
            appController, *tracker, rules, rules.loadRule(), [](bool, const QString&) {}, &dir.settings());
    }

    AppController& controller() override { return appController; }
    ScheduleEnforcer& enforcer() override { return *scheduleEnforcer; }
    RuleStore& ruleStore() override { return rules; }
    QString pairingCode() override { return code; }
    QString lanIp() const override { return ip; }
    QString childName() const override { return name; }
    QCoro::Task<void> setOnline(bool online) override {
        onlineCalls.append(online);
        // Also stores the mode, so a page that reads the setting sees the change.
        dir.settings().setBool(QStringLiteral("morvantel_online_mode"), online);
        co_return;
    }
    void setLinkRequestPrompt(LinkRequestPrompt p) override { prompt = std::move(p); }
    void switchRole() override { ++switchRoleCalls; }

    void setPin(const QString& pin) {
        TestLib::runCoro([this, pin]() -> QCoro::Task<void> { co_await appController.setPin(pin); });
    }
    void saveRule(const TimeLimitRule& rule) {
        TestLib::runCoro([this, rule]() -> QCoro::Task<void> {
            co_await rules.saveRule(rule);
            // The enforcer gets the rule only after the store has saved it.
            co_await scheduleEnforcer->updateRule(rule);
        });
    }
    void setUsedMinutes(int minutes) {
        // Usage is kept in seconds under a key ending in today's key, with win_used_date naming
        // that day; for example, 25 minutes is stored as 1500.
        dir.settings().setString(QStringLiteral("win_used_date"), todayKey());
        dir.settings().setInt(QStringLiteral("win_used_") + todayKey(), qint64(minutes) * 60);
    }
    void assignHomework(const QString& content) {
        TestLib::runCoro([this, content]() -> QCoro::Task<void> {
            // A new store on the shared settings is made for each call.
            HomeworkStore store = co_await HomeworkStore::create(dir.settings());
            co_await store.assign(content, 0);
        });
    }
    void evaluate() {
        TestLib::runCoro([this]() -> QCoro::Task<void> { co_await scheduleEnforcer->evaluate(); });
    }
    void refresh(HomePage& page) {
        // Reads through PrefsReload must see what the test just wrote.
        dir.settings().lastMaybeReloadMs = -1;
        TestLib::runCoro([&page]() -> QCoro::Task<void> { co_await page._refresh(); });
    }
};
