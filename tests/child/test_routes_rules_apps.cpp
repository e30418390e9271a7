/*
 * Drives the rules and apps routes of ChildApiRig: posting and reading a TimeLimitRule, listing
 * installed apps in simple and detailed form, and editing the blocked and allowed-when-locked
 * lists. ScannedPc fakes the Windows app scan with scripted process replies. Each successful route
 * keeps three places in step: the stored rule, which keeps names as sent; the controller's sets,
 * which hold lower-cased names; and the reply text. Rejected input leaves the stored rule
 * untouched, with 400 for a missing name and 500 for a mistyped field.
 */
#include "child_api_rig.h"
#include "coro_test.h"
#include "fake_process_runner.h"
#include "homework_store.h"
#include "json_read.h"
#include "settings_store.h"
#include "system_tools.h"
#include "win_app_scanner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {
// A body that is not an object, or does not parse as a rule, turns into a default rule. The
// expectation then compares against defaults instead of failing inside the helper.
TimeLimitRule ruleOf(const QByteArray& json) {
    const auto obj = Json::parseObject(json);
    return obj ? TimeLimitRule::fromJson(*obj).value_or(TimeLimitRule{}) : TimeLimitRule{};
}

// Linear search by packageName. A miss returns an empty object, whose reads then give false or an
// empty string.
QJsonObject appNamed(const QJsonArray& apps, const QString& package) {
    for (const auto& v : apps) {
        if (v.toObject().value(QStringLiteral("packageName")).toString() == package)
            return v.toObject();
    }
    return {};
}

// The scanned PC: two Start menu applications and one from the registry.
class ScannedPc {
public:
    // The scanner cache is cleared so that an earlier scan is not reused, and the Windows tools
    // are forced available. The handler matches the script passed as the fourth argument. The
    // Start menu script returns an array of two apps, the registry script a single object rather
    // than an array, and any other call reports the process as not started.
    ScannedPc() {
        WinAppScanner::clearCache();
        SystemTools::setWindowsToolsAvailable(true);
        runner.handler = [](const ProcessCall& call) {
            const QString script = call.arguments.value(3);
            if (script == WinAppScanner::startMenuScript())
                return FakeProcessRunner::exited(
                    0,
                    R"([{"name":"Minecraft","exe":"Minecraft.exe"},{"name":"Chrome","exe":"chrome.exe"}])");
            if (script == WinAppScanner::registryScript())
                return FakeProcessRunner::exited(0, R"({"name":"Zoom Workplace","exe":"zoom.exe"})");
            return FakeProcessRunner::notStarted();
        };
    }
    // Resets tool availability to unset and clears the cache again, so the faked scan does not
    // carry into later tests.
    ~ScannedPc() {
        SystemTools::setWindowsToolsAvailable(std::nullopt);
        WinAppScanner::clearCache();
    }
    ScannedPc(const ScannedPc&) = delete;
    ScannedPc& operator=(const ScannedPc&) = delete;

    FakeProcessRunner runner;
    // Declared after runner, so it is constructed after the runner it holds and destroyed before
    // it.
    ScopedProcessRunner scoped{runner};
};

// Blocks one app, allows another while locked, and turns kiosk mode on.
const QByteArray kAppsRule =
    R"({"blockedApps":["minecraft.exe"],"allowedApps":["zoom.exe"],"kioskMode":true})";
} // namespace

class TestRoutesRulesApps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Starts with 50 used minutes and 10 reward minutes. The reply's limit of 100 is the new 90
    // plus the 10 reward minutes.
    void openRuleReportsUsedAndLimit() {
        ChildApiRig rig;
        rig.setUsedMinutes(50);
        rig.tracker->addRewardMinutes(10);
        const QByteArray body = R"({"dailyLimitMinutes":90,"blockedApps":["game.exe"]})";
        const auto r = rig.post("/rules", body);
        QCOMPARE(r.status, 200);
        // Saving a rule starts the count of used minutes afresh; the reward stays.
        QCOMPARE(r.body, QByteArray(R"x({"message":"✅ Đã áp dụng — máy trẻ đang MỞ (hôm nay đã dùng 0/100 phút)",)x"
                                    R"("locked":false,"lockReason":"","usedMinutes":0,"limitMinutes":100})"));
        // The same parsed rule must be stored, held by the enforcer and carried as the event
        // payload.
        const TimeLimitRule expected = ruleOf(body);
        QCOMPARE(rig.storedRule(), expected);
        QCOMPARE(rig.enforcer->rule(), expected);
        QVERIFY(rig.controller.blockedSet().contains(QStringLiteral("game.exe")));
        QCOMPARE(rig.tracker->rewardMinutes(), 10);
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("rules_updated")});
        QCOMPARE(rig.events.first().second.value<TimeLimitRule>(), expected);
        QCOMPARE(rig.get("/status").json().value(QStringLiteral("usedTodayMinutes")).toInt(), 0);
    }

    // The blocked window's hours contain the rig's start time, so the reply reports the device
    // still locked, names the window label as the reason, and keeps the default 120-minute limit.
    void lockingRuleWarnsWithTheReason() {
        ChildApiRig rig;
        const auto r = rig.post(
            "/rules", R"({"blockedWindows":[{"label":"Giờ học","startTime":"09:00","endTime":"11:00"}]})");
        QCOMPARE(r.status, 200);
        QCOMPARE(
            r.body,
            QByteArray(
                R"({"message":"⚠️ Đã áp dụng, nhưng máy trẻ VẪN KHÓA: Đang trong Giờ học",)"
                R"("locked":true,"lockReason":"Đang trong Giờ học","usedMinutes":0,)"
                R"("limitMinutes":120})"));
        QVERIFY(rig.controller.isDeviceLocked());
    }

    // Homework is assigned without a deadline directly through a HomeworkStore on the rig's
    // settings. Even a 300-minute rule then leaves the device locked, with the homework as the
    // reason.
    void homeworkKeepsTheLockUnderANewRule() {
        ChildApiRig rig;
        RUN_CORO([&]() -> QCoro::Task<void> {
            HomeworkStore store = co_await HomeworkStore::create(rig.settings());
            co_await store.assign(QStringLiteral("Toán"), 0);
        });
        const auto r = rig.post("/rules", R"({"dailyLimitMinutes":300})");
        QCOMPARE(r.status, 200);
        const QJsonObject reply = r.json();
        QCOMPARE(reply.value(QStringLiteral("message")).toString(),
                 QStringLiteral("⚠️ Đã áp dụng, nhưng máy trẻ VẪN KHÓA: Bài tập về nhà — làm xong mới "
                                "mở"));
        QCOMPARE(reply.value(QStringLiteral("locked")).toBool(), true);
        QCOMPARE(reply.value(QStringLiteral("limitMinutes")).toInt(), 300);
    }

    // Each row has one mistyped part: the limit as text, a window without a start time, or the
    // apps as a single string.
    void unreadableRuleChangesNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("limit as text") << QByteArray(R"({"dailyLimitMinutes":"90"})");
        QTest::newRow("window without start") << QByteArray(R"({"blockedWindows":[{"endTime":"11:00"}]})");
        QTest::newRow("apps not a list") << QByteArray(R"({"blockedApps":"game.exe"})");
    }
    // The rig is seeded with a 45-minute limit. A failure returns 500 with the generic
    // internal-error prefix, keeps the limit at 45 and logs no event.
    void unreadableRuleChangesNothing() {
        QFETCH(QByteArray, body);
        ChildApiRig rig(R"({"dailyLimitMinutes":45})");
        const auto r = rig.post("/rules", body);
        QCOMPARE(r.status, 500);
        QVERIFY(r.json()
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Lỗi server nội bộ: ")));
        QCOMPARE(rig.storedRule().dailyLimitMinutes, 45);
        QVERIFY(rig.events.isEmpty());
    }

    void rulesRoundTrip() {
        ChildApiRig rig;
        const QByteArray rule =
            R"({"dailyLimitMinutes":75,"schedule":{"1":{"isAllowed":true,"startTime":"08:00","endTime":"20:00"}},)"
            R"("blockedWindows":[{"label":"Ngủ","weekdays":[1,2,3,4,5],"startTime":"21:30","endTime":"06:30"}],)"
            R"("blockedApps":["game.exe"],"allowedApps":["zoom.exe"],"kioskMode":true,"allowWindowsMode":false,)"
            R"("windowsEnabled":true})";
        QCOMPARE(rig.post("/rules", rule).status, 200);
        const auto r = rig.get("/rules");
        QCOMPARE(r.status, 200);
        // The reply is compared with the re-serialized parse of the rule, not with the posted
        // bytes.
        QCOMPARE(r.body, ruleOf(rule).toJson().toJson());
    }

    // Another SettingsStore on the same file rewrites the rule, and its scope ends before the next
    // GET. That GET returns 33 where it returned 120 before, so GET /rules follows the file.
    void getRulesReadsWhatAnotherProcessWrote() {
        ChildApiRig rig;
        QCOMPARE(rig.get("/rules").json().value(QStringLiteral("dailyLimitMinutes")).toInt(), 120);
        {
            SettingsStore other(rig.settings().filePath());
            other.reload();
            other.setString(QStringLiteral("morvantel_rule_json"),
                            QStringLiteral(R"({"dailyLimitMinutes":33})"));
        }
        QCOMPARE(rig.get("/rules").json().value(QStringLiteral("dailyLimitMinutes")).toInt(), 33);
    }

    // Merges the three scanned apps with the foreground process into lower-cased executable names,
    // sorted. For example, the scanned "Minecraft.exe" is listed as "minecraft.exe".
    void simpleListIsSortedNames() {
        ScannedPc pc;
        ChildApiRig rig;
        rig.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller._tick(); });
        const auto r = rig.get("/apps");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"apps":["chrome.exe","minecraft.exe","notepad.exe","zoom.exe"]})"));
    }

    // appName is the scanned display name, or the executable name for an app seen only in the
    // foreground. While the device is unlocked, isEffectivelyBlocked equals isBlocked.
    void detailedFlagsWhileUnlocked() {
        ScannedPc pc;
        ChildApiRig rig(kAppsRule);
        rig.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller._tick(); });
        const auto r = rig.get("/apps/detailed");
        QCOMPARE(r.status, 200);
        QCOMPARE(
            r.body,
            QByteArray(
                R"({"apps":[)"
                R"({"packageName":"chrome.exe","appName":"Chrome","isSystemApp":false,"canUninstall":false,)"
                R"("isBlocked":false,"isAllowedWhenLocked":false,"isEffectivelyBlocked":false},)"
                R"({"packageName":"minecraft.exe","appName":"Minecraft","isSystemApp":false,)"
                R"("canUninstall":false,"isBlocked":true,"isAllowedWhenLocked":false,)"
                R"("isEffectivelyBlocked":true},)"
                R"({"packageName":"notepad.exe","appName":"notepad.exe","isSystemApp":false,)"
                R"("canUninstall":false,"isBlocked":false,"isAllowedWhenLocked":false,)"
                R"("isEffectivelyBlocked":false},)"
                R"({"packageName":"zoom.exe","appName":"Zoom Workplace","isSystemApp":false,)"
                R"("canUninstall":false,"isBlocked":false,"isAllowedWhenLocked":true,)"
                R"("isEffectivelyBlocked":false}],)"
                R"("deviceLocked":false,"useAllowedWhenLocked":true,"allowedAppCount":1})"));
        // The controller was brought in line with the stored rule: the kiosk stays off while unlocked.
        QVERIFY(rig.controller.blockedSet().contains(QStringLiteral("minecraft.exe")));
        QVERIFY(rig.controller.allowedSet().contains(QStringLiteral("zoom.exe")));
        QVERIFY(!rig.controller.isKiosk());
        // Reading the list logs no event.
        QVERIFY(rig.events.isEmpty());
    }

    void detailedFlagsWhileLocked() {
        ScannedPc pc;
        ChildApiRig rig(kAppsRule);
        QCOMPARE(rig.post("/lock").status, 200);
        // Something outside the enforcer freed the desktop; the list request puts the lock back.
        rig.controller.unlockDevice();
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller.setKioskMode({}, false); });
        const auto r = rig.get("/apps/detailed");
        QCOMPARE(r.status, 200);
        const QJsonObject reply = r.json();
        const QJsonArray apps = reply.value(QStringLiteral("apps")).toArray();
        // Only the three scanned apps are listed, since no foreground process was ticked in.
        QCOMPARE(apps.size(), 3);
        const auto effective = [&](const QString& name) {
            return appNamed(apps, name).value(QStringLiteral("isEffectivelyBlocked")).toBool();
        };
        QCOMPARE(effective(QStringLiteral("chrome.exe")), true); // on no list, still unusable while locked
        QCOMPARE(effective(QStringLiteral("minecraft.exe")), true);
        QCOMPARE(effective(QStringLiteral("zoom.exe")), false);
        // The app on no list reports isBlocked false and isEffectivelyBlocked true, because the
        // device is locked.
        QCOMPARE(appNamed(apps, QStringLiteral("chrome.exe")).value(QStringLiteral("isBlocked")).toBool(),
                 false);
        QCOMPARE(reply.value(QStringLiteral("deviceLocked")).toBool(), true);
        QCOMPARE(reply.value(QStringLiteral("useAllowedWhenLocked")).toBool(), true);
        QCOMPARE(reply.value(QStringLiteral("allowedAppCount")).toInt(), 1);
        QVERIFY(rig.controller.isDeviceLocked());
        QVERIFY(rig.controller.isKiosk());
        QCOMPARE(rig.controller.allowedSet(), QSet<QString>{QStringLiteral("zoom.exe")});
    }

    // The stored list keeps "Game.exe" as sent, appended after the existing entry, while the
    // controller holds "game.exe". Unblocking removes it from both, and neither route logs an
    // event.
    void blockAndUnblock() {
        ChildApiRig rig(R"({"blockedApps":["old.exe"]})");
        auto r = rig.post("/apps/block", R"({"packageName":"Game.exe"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã chặn Game.exe."})"));
        QCOMPARE(rig.storedRule().blockedApps,
                 (QStringList{QStringLiteral("old.exe"), QStringLiteral("Game.exe")}));
        QVERIFY(rig.controller.blockedSet().contains(QStringLiteral("game.exe")));

        r = rig.post("/apps/unblock", R"({"packageName":"Game.exe"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã bỏ chặn Game.exe."})"));
        QCOMPARE(rig.storedRule().blockedApps, QStringList{QStringLiteral("old.exe")});
        QVERIFY(!rig.controller.blockedSet().contains(QStringLiteral("game.exe")));
        QVERIFY(rig.events.isEmpty());
    }

    // An empty string counts as a present name. It is accepted, stored and placed in the
    // controller's set; only an absent name or null counts as missing.
    void emptyNameIsNotMissing() {
        ChildApiRig rig;
        const auto r = rig.post("/apps/block", R"({"packageName":""})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("message")).toString(), QStringLiteral("Đã chặn ."));
        QCOMPARE(rig.storedRule().blockedApps, QStringList{QString()});
        QVERIFY(rig.controller.blockedSet().contains(QString()));
    }

    // Allowing an app stores its name as sent and also turns kioskMode on in the stored rule.
    void allowAndDisallowWhenLocked() {
        ChildApiRig rig;
        auto r = rig.post("/apps/allow-when-locked", R"({"packageName":"Zoom.exe"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body,
                 QByteArray(R"({"message":"Đã thêm Zoom.exe vào danh sách được phép khi hết giờ."})"));
        TimeLimitRule stored = rig.storedRule();
        QCOMPARE(stored.allowedApps, QStringList{QStringLiteral("Zoom.exe")});
        QVERIFY(stored.kioskMode);
        QCOMPARE(rig.controller.allowedSet(), QSet<QString>{QStringLiteral("zoom.exe")});
        QVERIFY(!rig.controller.isKiosk()); // unlocked: the list only keeps the app uncounted

        QCOMPARE(rig.post("/lock").status, 200);
        QVERIFY(rig.controller.isKiosk());
        // Removing the only allowed app also clears kioskMode in the stored rule and turns the
        // kiosk off, even though the device is locked.
        r = rig.post("/apps/disallow-when-locked", R"({"packageName":"Zoom.exe"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã bỏ Zoom.exe khỏi danh sách được phép khi hết giờ."})"));
        stored = rig.storedRule();
        QVERIFY(stored.allowedApps.isEmpty());
        QVERIFY(!stored.kioskMode);
        QVERIFY(rig.controller.allowedSet().isEmpty());
        QVERIFY(!rig.controller.isKiosk());
    }

    // A lock with no allowed apps leaves the kiosk off. Adding one allowed app while locked turns
    // the kiosk on at once, letting that app through and blocking the others.
    void allowWhileLockedSwitchesTheKioskOn() {
        ChildApiRig rig;
        QCOMPARE(rig.post("/lock").status, 200);
        QVERIFY(!rig.controller.isKiosk());
        QCOMPARE(rig.post("/apps/allow-when-locked", R"({"packageName":"zoom.exe"})").status, 200);
        QVERIFY(rig.controller.isKiosk());
        QVERIFY(!rig.controller._shouldBlock(QStringLiteral("zoom.exe")));
        QVERIFY(rig.controller._shouldBlock(QStringLiteral("chrome.exe")));
    }

    // Each of the five routes gets an empty body and a null name: ten rows, named through the
    // addRow format.
    void missingPackageName_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        for (const char* path : {"/apps/uninstall", "/apps/block", "/apps/unblock", "/apps/allow-when-locked",
                                 "/apps/disallow-when-locked"}) {
            QTest::addRow("%s absent", path) << QByteArray(path) << QByteArray();
            QTest::addRow("%s null", path) << QByteArray(path) << QByteArray(R"({"packageName":null})");
        }
    }
    // The rig is seeded with one blocked and one allowed app. Every route, uninstall included,
    // replies 400 and leaves the stored rule as it was.
    void missingPackageName() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        ChildApiRig rig(R"({"blockedApps":["a.exe"],"allowedApps":["b.exe"]})");
        const TimeLimitRule before = rig.storedRule();
        const auto r = rig.post(path, body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray(R"({"error":"Thiếu packageName."})"));
        QCOMPARE(rig.storedRule(), before);
    }

    // A numeric name yields 500 rather than 400, and nothing reaches either the stored rule or the
    // controller.
    void textlessPackageNameIsAnInternalError() {
        ChildApiRig rig;
        const auto r = rig.post("/apps/block", R"({"packageName":7})");
        QCOMPARE(r.status, 500);
        QVERIFY(rig.storedRule().blockedApps.isEmpty());
        QVERIFY(rig.controller.blockedSet().isEmpty());
    }

    // Even an ordinary name is refused with 403.
    void uninstallIsRefusedOnThisPlatform() {
        ChildApiRig rig;
        const auto r = rig.post("/apps/uninstall", R"({"packageName":"game.exe"})");
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body, QByteArray(R"({"error":"Không thể gỡ app hệ thống hoặc chính Morvan Tel."})"));
    }
};

QTEST_GUILESS_MAIN(TestRoutesRulesApps)
#include "test_routes_rules_apps.moc"
