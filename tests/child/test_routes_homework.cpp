/*
 * Drives the child's homework routes through ChildApiRig, an in-process API with a fake clock, a
 * device controller and an event log. Setting homework trims its content, takes an optional
 * deadline in minutes and locks the device. Submitting stamps the time and keeps the device
 * locked; approving or clearing returns the status to "none" and unlocks it. Each step's event
 * name and payload are checked in rig.events. Blank content is refused with 400, a text deadline
 * with 500, and neither stores nor logs anything.
 */
#include "child_api_rig.h"
#include "coro_test.h"
#include "homework_store.h"

#include <QJsonObject>
#include <QtTest>

namespace {
// The rig clock's starting instant in milliseconds; createdAt and the homework id both equal it.
qint64 startMs() {
    return ChildApiRig::defaultStart().toMSecsSinceEpoch();
}
} // namespace

class TestRoutesHomework : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noHomeworkReadsAsNone() {
        ChildApiRig rig;
        const auto r = rig.get("/homework");
        // With nothing stored, the reply is still a full object with empty strings, status "none"
        // and zero times, in this exact field order.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"id":"","content":"","status":"none","createdAt":0,"submittedAt":0,)"
                                    R"("deadlineAt":0})"));
    }

    void assignSubmitApprove() {
        ChildApiRig rig;
        // The content has surrounding spaces, and the stored content is trimmed. The deadline is
        // 30 minutes.
        auto r = rig.post("/homework/set", R"({"content":"  Toán trang 12  ","deadlineMinutes":30})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã giao bài — máy trẻ đã khóa tới khi làm xong."})"));
        // The id is the creation time in milliseconds as text. deadlineAt is startMs + 30 × 60000,
        // that is startMs + 1,800,000.
        const QByteArray t = QByteArray::number(startMs());
        QCOMPARE(rig.get("/homework").body,
                 QByteArray(R"({"id":")" + t +
                            R"(","content":"Toán trang 12","status":"assigned","createdAt":)" + t +
                            R"(,"submittedAt":0,"deadlineAt":)" + QByteArray::number(startMs() + 30 * 60000) +
                            "}"));
        QJsonObject status = rig.get("/status/lite").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);
        // No time has passed since the assignment, so the lock reason quotes all 30 minutes left.
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(),
                 QStringLiteral("Bài tập về nhà — còn 30 phút để làm"));
        QVERIFY(rig.controller.isDeviceLocked());
        QCOMPARE(rig.eventNames(), QStringList{QStringLiteral("homework_set")});
        // The set event's payload is a map holding only the trimmed content.
        QCOMPARE(rig.events.last().second.toMap(),
                 (QVariantMap{{QStringLiteral("content"), QStringLiteral("Toán trang 12")}}));

        // Ten minutes pass, so submittedAt is startMs + 600,000. The device stays locked, and the
        // reason changes to waiting for the parent.
        rig.clock.advanceSecs(10 * 60);
        r = rig.post("/homework/submit");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã gửi cho bố mẹ — chờ bố mẹ duyệt để mở máy."})"));
        const QJsonObject homework = rig.get("/homework").json();
        QCOMPARE(homework.value(QStringLiteral("status")).toString(), QStringLiteral("submitted"));
        QCOMPARE(qint64(homework.value(QStringLiteral("submittedAt")).toDouble()), startMs() + 10 * 60000);
        QCOMPARE(homework.value(QStringLiteral("content")).toString(), QStringLiteral("Toán trang 12"));
        status = rig.get("/status/lite").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(),
                 QStringLiteral("Bài tập về nhà — chờ bố mẹ duyệt"));
        QCOMPARE(rig.events.last().first, QStringLiteral("homework_submitted"));
        QCOMPARE(rig.events.last().second.toMap(),
                 (QVariantMap{{QStringLiteral("content"), QStringLiteral("Toán trang 12")}}));

        // Approval returns the status to "none" and leaves an empty lock reason. The approved
        // event carries no payload at all (an invalid QVariant).
        r = rig.post("/homework/approve");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã duyệt — máy trẻ được mở."})"));
        QCOMPARE(rig.get("/homework").json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("none"));
        status = rig.get("/status/lite").json();
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), false);
        QCOMPARE(status.value(QStringLiteral("lockReasonText")).toString(), QString());
        QVERIFY(!rig.controller.isDeviceLocked());
        QCOMPARE(rig.eventNames(),
                 (QStringList{QStringLiteral("homework_set"), QStringLiteral("homework_submitted"),
                              QStringLiteral("homework_approved")}));
        QVERIFY(!rig.events.last().second.isValid());
    }

    // A deadline of zero, a negative number, an absent field or null all mean there is no
    // deadline.
    void withoutDeadline_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("zero") << QByteArray(R"({"content":"Đọc sách","deadlineMinutes":0})");
        QTest::newRow("negative") << QByteArray(R"({"content":"Đọc sách","deadlineMinutes":-10})");
        QTest::newRow("absent") << QByteArray(R"({"content":"Đọc sách"})");
        QTest::newRow("null") << QByteArray(R"({"content":"Đọc sách","deadlineMinutes":null})");
    }
    void withoutDeadline() {
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        QCOMPARE(rig.post("/homework/set", body).status, 200);
        const QJsonObject homework = rig.get("/homework").json();
        // The -1 default tells a missing field apart from a stored 0.
        QCOMPARE(homework.value(QStringLiteral("deadlineAt")).toInt(-1), 0);
        QCOMPARE(homework.value(QStringLiteral("status")).toString(), QStringLiteral("assigned"));
        QCOMPARE(rig.get("/status/lite").json().value(QStringLiteral("lockReasonText")).toString(),
                 QStringLiteral("Bài tập về nhà — làm xong mới mở"));
    }

    // With nothing assigned, submit still replies 200 with a message, but it logs no event and
    // changes no status.
    void submitWithNothingAssigned() {
        ChildApiRig rig;
        const auto r = rig.post("/homework/submit");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Không có bài tập nào."})"));
        QVERIFY(rig.events.isEmpty());
        QCOMPARE(rig.get("/homework").json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("none"));
    }

    // Clearing before any submit unlocks the device at once and logs an event without a payload.
    void clearWithdrawsTheHomework() {
        ChildApiRig rig;
        QCOMPARE(rig.post("/homework/set", R"({"content":"Văn"})").status, 200);
        QVERIFY(rig.controller.isDeviceLocked());
        const auto r = rig.post("/homework/clear");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"message":"Đã gỡ bài tập."})"));
        QCOMPARE(rig.events.last().first, QStringLiteral("homework_cleared"));
        QVERIFY(!rig.events.last().second.isValid());
        QVERIFY(!rig.controller.isDeviceLocked());
        QCOMPARE(rig.get("/homework").json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("none"));
    }

    // The "absent" row sends an empty body, not an empty object. Both rows are refused before any
    // event is logged or any lock is taken.
    void blankContentIsRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("absent") << QByteArray();
        QTest::newRow("spaces") << QByteArray(R"({"content":"   ","deadlineMinutes":30})");
    }
    void blankContentIsRefused() {
        QFETCH(QByteArray, body);
        ChildApiRig rig;
        const auto r = rig.post("/homework/set", body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray(R"({"error":"Chưa nhập nội dung bài tập."})"));
        QVERIFY(rig.events.isEmpty());
        QVERIFY(!rig.controller.isDeviceLocked());
    }

    // A deadline sent as the text "30" is not converted to a number. The request fails with 500,
    // and no homework is stored.
    void textDeadlineIsAnInternalError() {
        ChildApiRig rig;
        const auto r = rig.post("/homework/set", R"({"content":"Toán","deadlineMinutes":"30"})");
        QCOMPARE(r.status, 500);
        QCOMPARE(rig.get("/homework").json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("none"));
        QVERIFY(rig.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRoutesHomework)
#include "test_routes_homework.moc"
