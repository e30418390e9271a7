/*
 * Exercises the child API's settings routes: browser policy, learning config, online mode, screen
 * flags, remote settings, permissions and the child's name. Each test creates its own ChildApiRig,
 * optionally seeded with a stored rule as JSON, posts or gets a route, then checks exact body
 * bytes, the stored rule, the controller's sets, settings keys and the recorded events. Rows from
 * _data tables run the same slot once per row. Fields of the wrong JSON type get a 500 with an
 * internal-error message rather than a 400, and the tests pin that down.
 */
#include "child_api_rig.h"
#include "coro_test.h"
#include "settings_routes.h"
#include "settings_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {
// Expected browser names in exact order; comparisons with the stored rule depend on this order,
// since the names are appended after the hand-blocked apps.
const QStringList kOtherBrowsers{
    QStringLiteral("opera.exe"),
    QStringLiteral("launcher.exe"),
    QStringLiteral("brave.exe"),
    QStringLiteral("vivaldi.exe"),
    QStringLiteral("browser.exe"),
    QStringLiteral("coccoc.exe"),
    QStringLiteral("iexplore.exe"),
    QStringLiteral("tor.exe"),
    QStringLiteral("firefox portable.exe"),
    QStringLiteral("chrome portable.exe"),
    QStringLiteral("maxthon.exe"),
    QStringLiteral("ucbrowser.exe"),
    QStringLiteral("yandex.exe"),
    QStringLiteral("palemoon.exe"),
    QStringLiteral("waterfox.exe"),
};
// The policy route answers with this one message whether the filter is turned on or off.
const QByteArray kPolicyMessage =
    R"({"message":"Đã cập nhật trình duyệt an toàn (áp policy Chrome/Edge/Firefox)."})";
} // namespace

class TestRoutesSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Compared as QStringList, so both the names and their order must match.
    void otherBrowsersInOrder() { QCOMPARE(SettingsRoutes::otherBrowsers(), kOtherBrowsers); }

    // The seeded rule blocks game.exe. Turning blockOtherBrowsers on appends the fifteen names
    // after it and puts them in the redirect set; turning it off removes them again and keeps
    // game.exe.
    void browserPolicyBlocksAndFreesOtherBrowsers() {
        ChildApiRig rig(R"({"blockedApps":["game.exe"]})");
        const QByteArray policy =
            "{\"enabled\":true,\"blockOtherBrowsers\":true,\"sites\":[{\"title\":\"Học\",\"url\":"
            "\"https://www.hoc.vn/a\"}]}";
        auto r = rig.post("/browser/policy", policy);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, kPolicyMessage);
        // The hand-blocked name stays first and the browser names follow in list order.
        QCOMPARE(rig.storedRule().blockedApps, QStringList{QStringLiteral("game.exe")} + kOtherBrowsers);
        // Only the browser names are redirected; game.exe is blocked but not redirected.
        QCOMPARE(rig.controller.browserRedirect(),
                 QSet<QString>(kOtherBrowsers.cbegin(), kOtherBrowsers.cend()));
        for (const QString& name : kOtherBrowsers)
            QVERIFY2(rig.controller.blockedSet().contains(name), qPrintable(name));
        QVERIFY(rig.controller.blockedSet().contains(QStringLiteral("game.exe")));
        QCOMPARE(rig.get("/browser/policy").body, QByteArray(R"({"enabled":true,"blockOtherBrowsers":true,)"
                                                             "\"sites\":[{\"title\":\"Học\",\"url\":"
                                                             "\"https://www.hoc.vn/a\"}]}"));

        // A second save does not list the names twice.
        QCOMPARE(rig.post("/browser/policy", policy).status, 200);
        // One hand-blocked name plus fifteen browser names is 16; appending the list again would
        // give 31.
        QCOMPARE(rig.storedRule().blockedApps.size(), 16);

        r = rig.post("/browser/policy", R"({"enabled":true,"blockOtherBrowsers":false,"sites":[]})");
        QCOMPARE(r.status, 200);
        QCOMPARE(rig.storedRule().blockedApps, QStringList{QStringLiteral("game.exe")});
        QCOMPARE(rig.controller.blockedSet(), QSet<QString>{QStringLiteral("game.exe")});
        QVERIFY(rig.controller.browserRedirect().isEmpty());
        // Policy changes record no events.
        QVERIFY(rig.events.isEmpty());
    }

    // opera.exe and tor.exe were blocked by hand, yet disabling the filter strips them too,
    // because both are in the browser list; only game.exe remains.
    void disabledFilterFreesEvenHandBlockedBrowsers() {
        ChildApiRig rig(R"({"blockedApps":["opera.exe","game.exe","tor.exe"]})");
        const auto r = rig.post("/browser/policy", R"({"enabled":false,"blockOtherBrowsers":true})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, kPolicyMessage);
        QCOMPARE(rig.storedRule().blockedApps, QStringList{QStringLiteral("game.exe")});
        QCOMPARE(rig.controller.blockedSet(), QSet<QString>{QStringLiteral("game.exe")});
        QVERIFY(rig.controller.browserRedirect().isEmpty());
        // The stored policy keeps blockOtherBrowsers true, and sites comes back empty because the
        // body left it out.
        QCOMPARE(rig.get("/browser/policy").body,
                 QByteArray(R"({"enabled":false,"blockOtherBrowsers":true,"sites":[]})"));
    }

    // sites given as a string instead of an array fails with 500, and neither the rule nor the
    // policy changes; the read shows the all-off defaults.
    void unreadablePolicyIsAnInternalError() {
        ChildApiRig rig;
        const auto r =
            rig.post("/browser/policy", R"({"enabled":true,"blockOtherBrowsers":true,"sites":"x"})");
        QCOMPARE(r.status, 500);
        QVERIFY(rig.storedRule().blockedApps.isEmpty());
        QCOMPARE(rig.get("/browser/policy").body,
                 QByteArray(R"({"enabled":false,"blockOtherBrowsers":false,"sites":[]})"));
    }

    // From the reads below: a string "true" for enabled is ignored, 12.9 and 20.5 are cut to 12
    // and 20, the level list keeps numbers and numeric strings but drops "x" (3.7 becomes 3), a
    // lone number for subjects gives an empty list, and 0 for shuffleQuestions leaves it true.
    void learnConfigFollowsItsReadingRules() {
        ChildApiRig rig;
        // Fresh-rig defaults: disabled, override null, no lesson cap, hours 7 to 22.
        QCOMPARE(
            rig.get("/learn/config").body,
            QByteArray(R"({"enabled":false,"rewardMinutesOverride":null,"maxRewardedLessonsPerDay":0,)"
                       R"("learnStartHour":7,"learnEndHour":22,"allowedLevelIds":[],"allowedSubjectIds":[],)"
                       R"("childPicksLesson":false,"shuffleQuestions":true})"));
        const auto r = rig.post(
            "/learn/config", R"({"enabled":"true","rewardMinutesOverride":12.9,"maxRewardedLessonsPerDay":3,)"
                             R"("learnStartHour":8,"learnEndHour":20.5,"allowedLevelIds":[1,"2","x",3.7],)"
                             R"("allowedSubjectIds":5,"childPicksLesson":true,"shuffleQuestions":0})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã cập nhật cấu hình học để được chơi."})"));
        QCOMPARE(
            rig.get("/learn/config").body,
            QByteArray(
                R"({"enabled":false,"rewardMinutesOverride":12,"maxRewardedLessonsPerDay":3,)"
                R"("learnStartHour":8,"learnEndHour":20,"allowedLevelIds":[1,2,3],"allowedSubjectIds":[],)"
                R"("childPicksLesson":true,"shuffleQuestions":true})"));
        QVERIFY(rig.events.isEmpty());
    }

    // Unlike the lenient fields above, a text hour fails the whole post with 500, and the earlier
    // start hour 9 survives, so nothing from the bad body is partly saved.
    void learnConfigWithATextHourIsRefusedWhole() {
        ChildApiRig rig;
        QCOMPARE(rig.post("/learn/config", R"({"enabled":true,"learnStartHour":9})").status, 200);
        const auto r = rig.post("/learn/config", R"({"enabled":true,"learnStartHour":"8"})");
        QCOMPARE(r.status, 500);
        QCOMPARE(rig.get("/learn/config").json().value(QStringLiteral("learnStartHour")).toInt(), 9);
    }

    // Both display flags start true; linking turns online on and forces both flags off.
    void parentLinkTurnsOnlineOnAndHidesTheSwitches() {
        ChildApiRig rig;
        rig.settings().setBool(QStringLiteral("morvantel_show_role_switch"), true);
        rig.settings().setBool(QStringLiteral("morvantel_show_pairing_code"), true);
        const auto r = rig.post("/online/parent-lock");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã liên kết phụ huynh."})"));
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("parent_linked")});
        QVERIFY(!rig.events.first().second.isValid());
        const QJsonObject settings = rig.get("/device/remote-settings").json();
        QCOMPARE(settings.value(QStringLiteral("parentLinked")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("onlineEnabled")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("showRoleSwitch")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("showPairingCode")).toBool(), false);
    }

    void onlineSwitch_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("enabled");
        // An absent body counts as enabled true.
        QTest::newRow("no body") << QByteArray() << true;
        QTest::newRow("on") << QByteArray(R"({"enabled":true})") << true;
        QTest::newRow("off") << QByteArray(R"({"enabled":false})") << false;
    }
    void onlineSwitch() {
        QFETCH(QByteArray, body);
        QFETCH(bool, enabled);
        ChildApiRig rig;
        // Linked to a parent: the child cannot switch online mode off, the parent's own switch still can.
        rig.settings().setBool(QStringLiteral("morvantel_online_locked_by_parent"), true);
        // Online mode starts as the opposite of the expected result, so the outcome must come from
        // the route.
        rig.settings().setBool(QStringLiteral("morvantel_online_mode"), !enabled);
        const auto r = rig.post("/online/set", body);
        QCOMPARE(r.status, 200);
        // The message and onlineEnabled both follow the resulting state.
        QCOMPARE(r.body, enabled ? QByteArray(R"({"message":"Đã bật Online","onlineEnabled":true})")
                                 : QByteArray(R"({"message":"Đã tắt Online","onlineEnabled":false})"));
        QCOMPARE(rig.settings().getBool(QStringLiteral("morvantel_online_mode")),
                 std::optional<bool>(enabled));
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("online_changed")});
        QCOMPARE(rig.events.first().second.toMap(), (QVariantMap{{QStringLiteral("enabled"), enabled}}));
    }

    // Each row gives the route, the body, the remote-settings key it drives, the expected value
    // and the message; an absent body means hide.
    void screenFlags_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("message");
        QTest::newRow("role switch, no body")
            << QByteArray("/device/show-role-switch") << QByteArray() << QStringLiteral("showRoleSwitch")
            << false << QStringLiteral("Đã ẩn nút đổi vai trò trên máy trẻ");
        QTest::newRow("role switch, shown")
            << QByteArray("/device/show-role-switch") << QByteArray(R"({"show":true})")
            << QStringLiteral("showRoleSwitch") << true
            << QStringLiteral("Đã hiện nút đổi vai trò trên máy trẻ");
        QTest::newRow("pairing code, no body")
            << QByteArray("/device/show-pairing-code") << QByteArray() << QStringLiteral("showPairingCode")
            << false << QStringLiteral("Đã ẩn mã ghép trên máy trẻ");
        QTest::newRow("pairing code, shown")
            << QByteArray("/device/show-pairing-code") << QByteArray(R"({"show":true})")
            << QStringLiteral("showPairingCode") << true << QStringLiteral("Đã hiện mã ghép trên máy trẻ");
    }
    void screenFlags() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(bool, show);
        QFETCH(QString, message);
        ChildApiRig rig;
        // Both flags start opposite to the expected value, so no row can pass by leaving the
        // setting untouched.
        rig.settings().setBool(QStringLiteral("morvantel_show_role_switch"), !show);
        rig.settings().setBool(QStringLiteral("morvantel_show_pairing_code"), !show);
        const auto r = rig.post(path, body);
        QCOMPARE(r.status, 200);
        // The body is rebuilt byte for byte: the message first, then the row's key with a JSON
        // boolean.
        QCOMPARE(r.body, "{\"message\":\"" + message.toUtf8() + "\",\"" + key.toUtf8() +
                             "\":" + (show ? "true" : "false") + "}");
        QCOMPARE(rig.get("/device/remote-settings").json().value(key).toBool(), show);
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("ui_settings")});
        QCOMPARE(rig.events.first().second.toMap(), (QVariantMap{{key, show}}));
    }

    // Each row sends a field of the wrong JSON type: a string or a number where a bool is read, or
    // an array for the name.
    void wronglyTypedFlagIsAnInternalError_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("online") << QByteArray("/online/set") << QByteArray(R"({"enabled":"false"})");
        QTest::newRow("guard") << QByteArray("/device/app-guard") << QByteArray(R"({"active":1})");
        QTest::newRow("role switch") << QByteArray("/device/show-role-switch")
                                     << QByteArray(R"({"show":"yes"})");
        QTest::newRow("name") << QByteArray("/child/name") << QByteArray(R"({"name":["An"]})");
    }
    void wronglyTypedFlagIsAnInternalError() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        const auto r = rig.post(path, body);
        QCOMPARE(r.status, 500);
        // Only the prefix is checked; the rest of the error text is not pinned.
        QVERIFY(r.json()
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Lỗi server nội bộ: ")));
        QVERIFY(rig.events.isEmpty());
    }

    // Fresh-rig defaults, including the child name and a 120 minute limit, compared as exact bytes
    // in this key order.
    void remoteSettingsOnAFreshPc() {
        ChildApiRig rig;
        const auto r = rig.get("/device/remote-settings");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"parentLinked":false,"onlineEnabled":false,"showRoleSwitch":false,)"
                                    R"("showPairingCode":false,"appGuardActive":false,"childName":"Bé Na",)"
                                    R"("dailyLimitMinutes":120,"usedTodayMinutes":0,"blockedWindows":[],)"
                                    R"("allowWindowsMode":false})"));
    }

    void remoteSettingsShowTheStoredRule() {
        // The stored window has no weekdays field; the route reports it with an empty weekdays
        // array added.
        ChildApiRig rig(R"({"dailyLimitMinutes":45,"allowWindowsMode":true,)"
                        R"("blockedWindows":[{"label":"Chiều","startTime":"14:00","endTime":"17:00"}]})");
        // This figure is the tracker's running count (150 s = 2 whole minutes), not the controller's.
        for (int i = 0; i < 150; ++i)
            rig.tracker->_tick();
        // This 30 is set after the ticks and does not reach usedTodayMinutes, which stays at 2.
        rig.setUsedMinutes(30);
        const QJsonObject settings = rig.get("/device/remote-settings").json();
        QCOMPARE(settings.value(QStringLiteral("usedTodayMinutes")).toInt(), 2);
        QCOMPARE(settings.value(QStringLiteral("dailyLimitMinutes")).toInt(), 45);
        QCOMPARE(settings.value(QStringLiteral("allowWindowsMode")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("blockedWindows")).toArray(),
                 (QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Chiều")},
                                         {QStringLiteral("weekdays"), QJsonArray{}},
                                         {QStringLiteral("startTime"), QStringLiteral("14:00")},
                                         {QStringLiteral("endTime"), QStringLiteral("17:00")}}}));
    }

    // A fresh rig answers with an empty permissions object.
    void permissionsAreEmpty() {
        ChildApiRig rig;
        const auto r = rig.get("/device/permissions");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"permissions":{}})"));
    }

    // Leading spaces and the trailing space and newline are trimmed before the name is stored,
    // passed once to the name-change hook, sent in the event and shown by /status/lite.
    void childNameIsTrimmed() {
        ChildApiRig rig;
        const auto r = rig.post("/child/name", "{\"name\":\"  Minh An \\n\"}");
        QCOMPARE(r.status, 200);
        // The trimmed name sits in quotes inside the message, escaped in JSON as \".
        QCOMPARE(r.body, QByteArray("{\"message\":\"Đã đổi tên bé thành \\\"Minh An\\\".\"}"));
        QCOMPARE(rig.rules.loadChildName(), QStringLiteral("Minh An"));
        QCOMPARE(rig.nameChanges, QStringList{QStringLiteral("Minh An")});
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("child_name")});
        QCOMPARE(rig.events.first().second.toMap(),
                 (QVariantMap{{QStringLiteral("name"), QStringLiteral("Minh An")}}));
        QCOMPARE(rig.get("/status/lite").json().value(QStringLiteral("childName")).toString(),
                 QStringLiteral("Minh An"));
    }

    // An empty, a whitespace-only and an absent name are all refused alike, so whitespace alone
    // counts as blank.
    void blankChildNameIsRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("spaces") << QByteArray(R"({"name":"   "})");
        QTest::newRow("empty") << QByteArray(R"({"name":""})");
        QTest::newRow("absent") << QByteArray();
    }
    void blankChildNameIsRefused() {
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        const auto r = rig.post("/child/name", body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray(R"({"error":"Tên không được để trống."})"));
        // loadChildName still returns its unset value: nothing is saved, the hook is not called
        // and no event is recorded.
        QCOMPARE(rig.rules.loadChildName(), QStringLiteral("Bé"));
        QVERIFY(rig.nameChanges.isEmpty());
        QVERIFY(rig.events.isEmpty());
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no GUI, and runs every private slot.
QTEST_GUILESS_MAIN(TestRoutesSettings)
#include "test_routes_settings.moc"
