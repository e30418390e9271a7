/*
 * Exercises the child API's security and usage routes through a ChildApiRig, built fresh in every
 * test so no state carries between rows. Each test posts or gets a path, then checks the status,
 * the exact body bytes and the side effects in settings, the controller, the usage tracker and the
 * recorded event list. Data-driven slots pair with a _data table, and QtTest runs the slot once
 * per row. Coroutine calls are driven to completion synchronously through runCoro or RUN_CORO, so
 * the assertions that follow see their result.
 */
#include "child_api_rig.h"
#include "child_pin_guard.h"
#include "coro_test.h"
#include "secure_backup.h"
#include "settings_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {
// Settings key that the app-guard route and PIN setting both write; tests read it back to check
// the stored guard flag, or force it true beforehand.
const QString kGuardKey = QStringLiteral("morvantel_app_guard_active");

// Runs the async device check to completion on the calling thread and returns its answer, so plain
// test code can assert on it.
bool guardOnDevice() {
    bool active = false;
    TestLib::runCoro(
        [&]() -> QCoro::Task<void> { active = co_await ChildPinGuard::isGuardActiveOnDevice(); });
    return active;
}
} // namespace

class TestRoutesSecurityUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows cover an absent body, a JSON null, a three-character string and an empty string; all
    // four must get the same refusal.
    void shortPinIsRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no body") << QByteArray();
        QTest::newRow("null") << QByteArray(R"({"pin":null})");
        QTest::newRow("three characters") << QByteArray(R"({"pin":"123"})");
        QTest::newRow("empty") << QByteArray(R"({"pin":""})");
    }
    // Beyond the 400 and its message, checks that nothing was stored: the status route still
    // reports no PIN and the device guard stays off.
    void shortPinIsRefused() {
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        const auto r = rig.post("/security/pin", body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray(R"({"error":"PIN phải có ít nhất 4 ký tự."})"));
        QCOMPARE(rig.get("/security/pin/status").body, QByteArray(R"({"hasPin":false})"));
        QVERIFY(!guardOnDevice());
    }

    // Status is read first to show the fresh rig starts without a PIN, so the later true can only
    // come from this post.
    void fourCharacterPinIsSetAndGuards() {
        ChildApiRig rig;
        QCOMPARE(rig.get("/security/pin/status").body, QByteArray(R"({"hasPin":false})"));
        // "12 4" is exactly four characters counting the space, so it sits on the lower bound and
        // must be accepted.
        const auto r = rig.post("/security/pin", R"({"pin":"12 4"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã đặt mật khẩu bảo vệ — máy trẻ đã khóa."})"));
        QCOMPARE(rig.get("/security/pin/status").body, QByteArray(R"({"hasPin":true})"));
        QVERIFY(guardOnDevice());
        // Setting a PIN also turns the guard key on in settings, without any separate app-guard
        // call.
        QCOMPARE(rig.settings().getBool(kGuardKey), std::optional<bool>(true));
        // Taken as sent, the space included.
        bool matches = false;
        RUN_CORO([&]() -> QCoro::Task<void> {
            matches = co_await rig.controller.checkPin(QStringLiteral("12 4"));
        });
        QVERIFY(matches);
        // "124" is the same PIN with the space dropped; it must not match, which shows the PIN is
        // neither trimmed nor stripped of whitespace.
        RUN_CORO([&]() -> QCoro::Task<void> {
            matches = co_await rig.controller.checkPin(QStringLiteral("124"));
        });
        QVERIFY(!matches);
        // Setting a PIN records no event.
        QVERIFY(rig.events.isEmpty());
    }

    // A JSON number instead of a string ends in a 500 rather than the 400 refusal, and leaves no
    // PIN stored.
    void numericPinIsAnInternalError() {
        ChildApiRig rig;
        const auto r = rig.post("/security/pin", R"({"pin":1234})");
        QCOMPARE(r.status, 500);
        QCOMPARE(rig.get("/security/pin/status").body, QByteArray(R"({"hasPin":false})"));
    }

    // Needs no setup: a fresh rig already answers false.
    void nothingIsPendingOnThisPlatform() {
        ChildApiRig rig;
        const auto r = rig.get("/security/pending");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"pending":false})"));
    }

    // Each row names a route, the single event it must record and the message it must return.
    void approvalsAnswerAndTell_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::newRow("approve") << QByteArray("/security/approve") << QStringLiteral("uninstall_approved")
                                 << QStringLiteral("Đã đồng ý. Trẻ có thể gỡ trong 90 giây.");
        QTest::newRow("deny") << QByteArray("/security/deny") << QStringLiteral("uninstall_denied")
                              << QStringLiteral("Đã từ chối yêu cầu gỡ.");
        QTest::newRow("grant exit") << QByteArray("/security/grant-exit") << QStringLiteral("grant_exit")
                                    << QStringLiteral(
                                           "Đã mở khóa 90 giây — trên máy trẻ có thể thoát hoặc gỡ app.");
    }
    void approvalsAnswerAndTell() {
        QFETCH(QByteArray, path);
        QFETCH(QString, event);
        QFETCH(QString, message);
        ChildApiRig rig;
        const auto r = rig.post(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), (QJsonObject{{QStringLiteral("message"), message}}));
        QCOMPARE(rig.eventNames(), QStringList{event});
        // These events carry no payload: the second element of the recorded pair is an invalid
        // QVariant.
        QVERIFY(!rig.events.first().second.isValid());
    }

    // withPin decides how the rig is prepared; active is the guard state expected after posting
    // body to the app-guard route.
    void appGuardNeedsAPin_data() {
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("active");
        // Without a PIN, even an explicit request to turn the guard on leaves it off.
        QTest::newRow("no pin, on") << false << QByteArray(R"({"active":true})") << false;
        QTest::newRow("no pin, no body") << false << QByteArray() << false;
        // With a PIN and no body the guard ends on, so a missing active field counts as true once
        // a PIN exists.
        QTest::newRow("pin, no body") << true << QByteArray() << true;
        QTest::newRow("pin, on") << true << QByteArray(R"({"active":true})") << true;
        QTest::newRow("pin, off") << true << QByteArray(R"({"active":false})") << false;
    }
    void appGuardNeedsAPin() {
        QFETCH(bool, withPin);
        QFETCH(QByteArray, body);
        QFETCH(bool, active);
        ChildApiRig rig;
        // With a PIN, setting it already turns the guard on; without one, the key is forced true
        // so a false result shows the route itself cleared it.
        if (withPin)
            QCOMPARE(rig.post("/security/pin", R"({"pin":"2468"})").status, 200);
        else
            rig.settings().setBool(kGuardKey, true);
        const auto r = rig.post("/device/app-guard", body);
        QCOMPARE(r.status, 200);
        const QByteArray expected =
            active ? R"({"message":"Đã khóa thoát app trên máy trẻ","appGuardActive":true})"
                   : R"({"message":"Đã cho phép thoát app trên máy trẻ","appGuardActive":false})";
        QCOMPARE(r.body, expected);
        QCOMPARE(rig.settings().getBool(kGuardKey), std::optional<bool>(active));
        // Exactly one app_guard event, even in rows where the PIN was posted first, since the PIN
        // post records none.
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("app_guard")});
        // The event payload is a map holding only the resulting active flag.
        QCOMPARE(rig.events.first().second.toMap(), (QVariantMap{{QStringLiteral("active"), active}}));
    }

    // The accepted range is 1 to 120 inclusive; rows sit on each edge and one step past it, plus
    // an absent field.
    void rewardBounds_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("granted"); // 0: refused
        QTest::newRow("absent") << QByteArray() << 0;
        QTest::newRow("zero") << QByteArray(R"({"minutes":0})") << 0;
        QTest::newRow("negative") << QByteArray(R"({"minutes":-5})") << 0;
        QTest::newRow("121") << QByteArray(R"({"minutes":121})") << 0;
        QTest::newRow("one") << QByteArray(R"({"minutes":1})") << 1;
        QTest::newRow("120") << QByteArray(R"({"minutes":120})") << 120;
    }
    void rewardBounds() {
        QFETCH(QByteArray, body);
        QFETCH(int, granted);
        ChildApiRig rig;
        const auto r = rig.post("/usage/reward", body);
        // Every refused row shares one message, leaves the tracker at zero and records nothing.
        if (granted == 0) {
            QCOMPARE(r.status, 400);
            QCOMPARE(r.body, QByteArray(R"({"error":"Phút thưởng phải từ 1–120."})"));
            QCOMPARE(rig.tracker->rewardMinutes(), 0);
            QVERIFY(rig.events.isEmpty());
            return;
        }
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Đã thêm %1 phút thưởng.").arg(granted));
        QCOMPARE(rig.tracker->rewardMinutes(), granted);
        // The status route reports the same reward total the tracker holds.
        QCOMPARE(rig.get("/status").json().value(QStringLiteral("rewardMinutes")).toInt(), granted);
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("reward")});
        QCOMPARE(rig.events.first().second.toMap(), (QVariantMap{{QStringLiteral("minutes"), granted}}));
    }

    // With a 30 minute limit and 40 used, evaluate locks the device; a 20 minute reward gives 50
    // against 40 used, and the post alone lifts the lock without another evaluate.
    void rewardUnlocksAnExhaustedDay() {
        ChildApiRig rig(R"({"dailyLimitMinutes":30})");
        rig.setUsedMinutes(40);
        // evaluate returns an empty string here; the lock itself is checked on the controller.
        QCOMPARE(rig.evaluate(), QString());
        QVERIFY(rig.controller.isDeviceLocked());
        QCOMPARE(rig.post("/usage/reward", R"({"minutes":20})").status, 200);
        QVERIFY(!rig.controller.isDeviceLocked());
        QCOMPARE(rig.get("/status").json().value(QStringLiteral("isLocked")).toBool(), false);
    }

    // A quoted number is not taken as minutes: the post fails with 500 and the tracker stays at
    // zero.
    void textMinutesAreAnInternalError() {
        ChildApiRig rig;
        const auto r = rig.post("/usage/reward", R"({"minutes":"10"})");
        QCOMPARE(r.status, 500);
        QCOMPARE(rig.tracker->rewardMinutes(), 0);
    }

    // Setup builds a locked day with both usage (90 of 60) and 5 reward minutes, so the reset is
    // seen to clear both counters and the lock together.
    void resetStartsTheDayAfresh() {
        ChildApiRig rig(R"({"dailyLimitMinutes":60})");
        rig.setUsedMinutes(90);
        rig.tracker->addRewardMinutes(5);
        QCOMPARE(rig.evaluate(), QString());
        QVERIFY(rig.controller.isDeviceLocked());

        const auto r = rig.post("/usage/reset");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã đặt lại quỹ giờ hôm nay về 0."})"));
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("usage_reset")});
        QVERIFY(!rig.events.first().second.isValid());
        const QJsonObject status = rig.get("/status").json();
        QCOMPARE(status.value(QStringLiteral("usedTodayMinutes")).toInt(), 0);
        QCOMPARE(status.value(QStringLiteral("rewardMinutes")).toInt(), 0);
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), false);
        QVERIFY(!rig.controller.isDeviceLocked());
    }

    // Stored keys use the yyyyMMdd form and the route returns dates as yyyy-MM-dd, newest first.
    // The later stored day lands at index 0 and the one two days earlier at index 2, so the rig's
    // current day must be the later key; index 6 is six days back.
    void historyHasSevenDaysTodayFirst() {
        ChildApiRig rig;
        rig.settings().setInt(QStringLiteral("usage_20260214_minutes"), 42);
        rig.settings().setInt(QStringLiteral("usage_20260212_minutes"), 7);
        const auto r = rig.get("/usage/history");
        QCOMPARE(r.status, 200);
        const QJsonArray days = r.json().value(QStringLiteral("history")).toArray();
        // Days with no stored key still get an entry, so the list is seven long even though only
        // two keys exist.
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.at(0).toObject(), (QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-02-14")},
                                                     {QStringLiteral("minutes"), 42}}));
        QCOMPARE(days.at(2).toObject(), (QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-02-12")},
                                                     {QStringLiteral("minutes"), 7}}));
        QCOMPARE(days.at(6).toObject().value(QStringLiteral("date")).toString(),
                 QStringLiteral("2026-02-08"));
    }

    // Two ticks with different foreground processes put both into the report, minecraft.exe ahead
    // of notepad.exe, each with appName equal to its package and minutes still 0. currentApp is
    // the later foreground.
    void reportListsSeenApplications() {
        ChildApiRig rig;
        rig.native.setForeground(QStringLiteral("minecraft.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller._tick(); });
        rig.native.setForeground(QStringLiteral("notepad.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller._tick(); });
        const auto r = rig.get("/usage/report");
        QCOMPARE(r.status, 200);
        QCOMPARE(
            r.body,
            QByteArray(
                R"({"hasPermission":true,"currentApp":{"package":"notepad.exe","appName":"notepad.exe"},)"
                R"("apps":[{"package":"minecraft.exe","appName":"minecraft.exe","minutes":0},)"
                R"({"package":"notepad.exe","appName":"notepad.exe","minutes":0}]})"));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no GUI, and runs every private slot.
QTEST_GUILESS_MAIN(TestRoutesSecurityUsage)
#include "test_routes_security_usage.moc"
