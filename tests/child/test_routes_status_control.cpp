/*
 * Drives the child agent's HTTP routes for status, lock and unlock through ChildApiRig. Each test
 * checks the status code, the JSON body, the recorded events, the controller's lock state and the
 * stored manual-lock flag. Every slot builds its own rig, so used minutes, rewards and locks never
 * carry over from one test to the next. Most unlock tests post a lock first so the unlock has
 * something to clear. They then read status back to show that the change is visible through the
 * API as well as inside the enforcer.
 */
#include "child_api_rig.h"
#include "coro_test.h"
#include "settings_store.h"

#include <QJsonObject>
#include <QtTest>

namespace {
// Settings key for the manual lock. Lock and unlock must persist it as true and false, read back
// as an optional bool.
const QString kManualKey = QStringLiteral("morvantel_manual_lock");
// Opening of every internal-error message. Tests for malformed bodies check only this prefix,
// because the rest depends on which part failed to read.
const QByteArray kInternalError = "Lỗi server nội bộ: ";
} // namespace

class TestRoutesStatusControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The full status carries the fake foreground app, the used minutes and the reward minutes.
    // The body is compared byte for byte, so any change in key order or number formatting fails
    // here.
    void fullStatusKeysAndValues() {
        ChildApiRig rig;
        rig.native.setForeground(QStringLiteral("notepad.exe"));
        rig.setUsedMinutes(37);
        rig.tracker->addRewardMinutes(10);
        const auto r = rig.get("/status");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"deviceName":"Wi‑Fi","childName":"Bé Na","isLocked":false,)"
                                    R"("dailyLimitMinutes":120,"usedTodayMinutes":37,"rewardMinutes":10,)"
                                    R"("penaltyMinutes":0,"activeApp":"notepad.exe","installedApps":[],)"
                                    R"("lastSyncAt":"2026-02-14T10:00:00.000","lockReasonText":""})"));
    }

    // Lite status must not query the foreground. The queued answer is still waiting afterwards
    // (size 1), and activeApp comes back empty.
    void liteStatusAsksNoForeground() {
        ChildApiRig rig;
        rig.native.foregroundQueue.enqueue(QStringLiteral("game.exe"));
        const auto r = rig.get("/status/lite");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("activeApp")).toString(), QString());
        QCOMPARE(rig.native.foregroundQueue.size(), 1);
        QCOMPARE(r.body, QByteArray(R"({"deviceName":"Wi‑Fi","childName":"Bé Na","isLocked":false,)"
                                    R"("dailyLimitMinutes":120,"usedTodayMinutes":0,"rewardMinutes":0,)"
                                    R"("penaltyMinutes":0,"activeApp":"","installedApps":[],)"
                                    R"("lastSyncAt":"2026-02-14T10:00:00.000","lockReasonText":""})"));
    }

    // When the rig is given a LAN interface, its address replaces the interface name as deviceName
    // in status.
    void statusNamesTheLanAddress() {
        ChildApiRig rig(
            "{}", ChildApiRig::defaultStart(),
            QList<LanNetwork::Interface>{{QStringLiteral("Wi-Fi"), {QStringLiteral("192.168.1.23")}}});
        QCOMPARE(rig.lanIp, QStringLiteral("192.168.1.23"));
        QCOMPARE(rig.get("/status/lite").json().value(QStringLiteral("deviceName")).toString(),
                 QStringLiteral("192.168.1.23"));
    }

    // Without the token the request is refused with 401 before any handler runs, so no event is
    // recorded.
    void statusNeedsTheToken() {
        ChildApiRig rig;
        const auto r = rig.call("GET", "/status", {}, false);
        QCOMPARE(r.status, 401);
        QVERIFY(rig.events.isEmpty());
    }

    void lockAndUnlockShowInStatus() {
        ChildApiRig rig;
        auto r = rig.post("/lock");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã khóa thiết bị."})"));
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("lock")});
        // The lock event carries an invalid QVariant, which means it has no payload at all.
        QVERIFY(!rig.events.first().second.isValid());
        QVERIFY(rig.controller.isDeviceLocked());
        QCOMPARE(rig.settings().getBool(kManualKey), std::optional<bool>(true));

        // Status must reflect the manual lock with the parent-lock text, not only the controller.
        QJsonObject status = rig.get("/status").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(),
                 QStringLiteral("Phụ huynh khóa máy"));

        r = rig.post("/unlock");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã mở khóa."})"));
        QCOMPARE(rig.events.last().first, QStringLiteral("unlock"));
        // An unlock with no body still reports extraMinutes as 0 in its payload.
        QCOMPARE(rig.events.last().second.toMap(), (QVariantMap{{QStringLiteral("extraMinutes"), 0}}));
        status = rig.get("/status").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), false);
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(), QString());
        QVERIFY(!rig.controller.isDeviceLocked());
        QCOMPARE(rig.settings().getBool(kManualKey), std::optional<bool>(false));
    }

    // Unlock bodies that grant no extra time. The negative row shows -3 reaching the event payload
    // unchanged, while no reward is added and the manual lock is still cleared.
    void unlockWithoutMinutesClearsTheManualLock_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("reported");
        QTest::newRow("no body") << QByteArray() << 0;
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("null") << QByteArray(R"({"extraMinutes":null})") << 0;
        QTest::newRow("zero") << QByteArray(R"({"extraMinutes":0})") << 0;
        QTest::newRow("negative") << QByteArray(R"({"extraMinutes":-3})") << -3;
    }
    void unlockWithoutMinutesClearsTheManualLock() {
        QFETCH(QByteArray, body);
        QFETCH(int, reported);
        ChildApiRig rig;
        QCOMPARE(rig.post("/lock").status, 200);
        const auto r = rig.post("/unlock", body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("message")).toString(), QStringLiteral("Đã mở khóa."));
        // Every row ends with no lock reason, whatever the body held.
        QCOMPARE(rig.enforcer->reason(), LockReason::none);
        QCOMPARE(rig.settings().getBool(kManualKey), std::optional<bool>(false));
        // No row adds reward minutes, not even the negative one.
        QCOMPARE(rig.tracker->rewardMinutes(), 0);
        QCOMPARE(rig.payloadOf(QStringLiteral("unlock")).toMap(),
                 (QVariantMap{{QStringLiteral("extraMinutes"), reported}}));
    }

    // With a 60-minute limit and 75 minutes used, evaluate locks for the daily limit. Posting 15
    // extra minutes then unlocks. Used time stays at 75 while reward minutes become 15, and the
    // reply names the +15.
    void extraMinutesOpenAnExhaustedDay() {
        ChildApiRig rig(R"({"dailyLimitMinutes":60})");
        rig.setUsedMinutes(75);
        QCOMPARE(rig.evaluate(), QString());
        QJsonObject status = rig.get("/status").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(),
                 QStringLiteral("Đã hết thời gian sử dụng hôm nay"));

        const auto r = rig.post("/unlock", R"({"extraMinutes":15})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã mở khóa, +15 phút."})"));
        QCOMPARE(rig.payloadOf(QStringLiteral("unlock")).toMap(),
                 (QVariantMap{{QStringLiteral("extraMinutes"), 15}}));
        status = rig.get("/status").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), false);
        QCOMPARE(status.value(QStringLiteral("rewardMinutes")).toInt(), 15);
        QCOMPARE(status.value(QStringLiteral("usedTodayMinutes")).toInt(), 75);
        QVERIFY(!rig.controller.isDeviceLocked());
    }

    // Bodies whose extraMinutes is not an integer, or that are not a JSON object at all, are
    // answered with 500.
    void wronglyTypedBodyIsAnInternalError_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("minutes as text") << QByteArray(R"({"extraMinutes":"15"})");
        QTest::newRow("fraction") << QByteArray(R"({"extraMinutes":1.5})");
        QTest::newRow("boolean") << QByteArray(R"({"extraMinutes":true})");
        QTest::newRow("array body") << QByteArray("[15]");
        QTest::newRow("not json") << QByteArray("extraMinutes=15");
    }
    void wronglyTypedBodyIsAnInternalError() {
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        QCOMPARE(rig.post("/lock").status, 200);
        // Clearing the lock's event first isolates the failed unlock, which must emit nothing.
        rig.events.clear();
        const auto r = rig.post("/unlock", body);
        QCOMPARE(r.status, 500);
        QVERIFY2(
            r.json().value(QStringLiteral("error")).toString().startsWith(QString::fromUtf8(kInternalError)),
            r.body.constData());
        QVERIFY(rig.events.isEmpty());
        // The earlier manual lock stays in force and no reward is added when the body fails to
        // read.
        QCOMPARE(rig.enforcer->reason(), LockReason::manual);
        QCOMPARE(rig.tracker->rewardMinutes(), 0);
    }

    // A text value for extraMinutes yields a message that names the field. This holds even when no
    // lock was set first.
    void textMinutesNameTheField() {
        ChildApiRig rig;
        const auto r = rig.post("/unlock", R"({"extraMinutes":"15"})");
        QCOMPARE(r.status, 500);
        QCOMPARE(r.json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Lỗi server nội bộ: \"extraMinutes\" phải là số nguyên"));
    }

    // An authenticated POST to a GET-only path falls through to 404, and the error text names the
    // path.
    void unknownAuthenticatedRouteIs404() {
        ChildApiRig rig;
        const auto r = rig.post("/status");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Endpoint không tồn tại: /status"));
    }
};

QTEST_GUILESS_MAIN(TestRoutesStatusControl)
#include "test_routes_status_control.moc"
