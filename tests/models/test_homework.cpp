/*
 * Qt Test cases for the Homework record. The reading rows send JSON text through Json::parseObject
 * and Homework::fromJson, then compare the toJson output byte for byte, which fixes both the key
 * order and the normalized values. The other cases set status and deadlineAt directly and check
 * isActive, isSubmitted, isOverdue and minutesToDeadline. The deadline cases install a FakeClock
 * through ScopedClock, so the current time is fixed while those methods run. copyWith is checked
 * to return a submitted copy and to leave its source untouched.
 */
#include "clock.h"
#include "homework.h"
#include "json_read.h"

#include <QtTest>

class TestHomework : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("written"); // toJson of what was read

        // An empty object is accepted and every field takes its default. The written form always
        // carries all six keys in one fixed order, whatever the input order; the "full" row gives
        // its keys in a different order and gets the same written order.
        QTest::newRow("empty object")
            << QByteArray("{}") << true
            << QByteArray(
                   R"({"id":"","content":"","status":"none","createdAt":0,"submittedAt":0,"deadlineAt":0})");
        QTest::newRow("full")
            << QByteArray(R"({"deadlineAt":1771000000000,"status":"assigned","id":"1770000000000",)"
                          R"("content":"Làm bài 3","createdAt":1770000000000,"submittedAt":0})")
            << true
            << QByteArray(R"({"id":"1770000000000","content":"Làm bài 3","status":"assigned",)"
                          R"("createdAt":1770000000000,"submittedAt":0,"deadlineAt":1771000000000})");
        // Loose forms are accepted here. A numeric id and a boolean content are written back as
        // text. Fractional times are cut toward zero, so 12.9 becomes 12 and -3.7 becomes -3, not
        // -4. A null deadlineAt reads as 0.
        QTest::newRow("text forms and truncated times")
            << QByteArray(R"({"id":1770000000000,"content":true,"status":"submitted","createdAt":12.9,)"
                          R"("submittedAt":-3.7,"deadlineAt":null})")
            << true
            << QByteArray(R"({"id":"1770000000000","content":"true","status":"submitted","createdAt":12,)"
                          R"("submittedAt":-3,"deadlineAt":0})");
        QTest::newRow("nulls are defaults")
            << QByteArray(R"({"id":null,"content":null,"status":null})") << true
            << QByteArray(
                   R"({"id":"","content":"","status":"none","createdAt":0,"submittedAt":0,"deadlineAt":0})");
        // Time fields are strict where id and content are lenient: a quoted number, a bool or a
        // list makes fromJson fail and fill the error string.
        QTest::newRow("time as text") << QByteArray(R"({"createdAt":"5"})") << false << QByteArray();
        QTest::newRow("deadline as bool") << QByteArray(R"({"deadlineAt":true})") << false << QByteArray();
        QTest::newRow("submittedAt as list") << QByteArray(R"({"submittedAt":[]})") << false << QByteArray();
    }
    void reading() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QByteArray, written);
        // The fixture must itself parse, so this check keeps a malformed test string apart from a
        // rejection by fromJson.
        const auto obj = Json::parseObject(json);
        QVERIFY(obj);
        QString error;
        const auto hw = Homework::fromJson(*obj, &error);
        QCOMPARE(hw.has_value(), readable);
        // Readable rows must reproduce the exact bytes in 'written'. Unreadable rows must leave a
        // non-empty error, so a rejection without a message also fails.
        if (readable)
            QCOMPARE(hw->toJson().toJson(), written);
        else
            QVERIFY(!error.isEmpty());
    }

    void statusDecidesActivity_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("submitted");
        QTest::newRow("none") << QStringLiteral("none") << false << false;
        QTest::newRow("assigned") << QStringLiteral("assigned") << true << false;
        QTest::newRow("submitted") << QStringLiteral("submitted") << true << true;
        QTest::newRow("done") << QStringLiteral("done") << false << false;
        // Status matching is case-sensitive, so 'Assigned' is neither active nor submitted. Only
        // assigned and submitted count as active; done is inactive.
        QTest::newRow("case matters") << QStringLiteral("Assigned") << false << false;
    }
    void statusDecidesActivity() {
        QFETCH(QString, status);
        QFETCH(bool, active);
        QFETCH(bool, submitted);
        Homework hw;
        hw.status = status;
        QCOMPARE(hw.isActive(), active);
        QCOMPARE(hw.isSubmitted(), submitted);
    }

    void deadlineArithmetic_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("deadlineOffsetMs"); // relative to now; 0 here means "no deadline"
        QTest::addColumn<bool>("overdue");
        QTest::addColumn<qint64>("minutesLeft");
        QTest::newRow("no deadline") << QStringLiteral("assigned") << qint64(0) << false << qint64(0);
        // minutesToDeadline floors the millisecond difference divided by 60000. So 60000 gives 1
        // and 59999 gives 0, while -1000 gives -1, -60000 gives -1 and -61000 gives -2. Late
        // values round toward minus infinity, not toward zero.
        QTest::newRow("one minute left") << QStringLiteral("assigned") << qint64(60000) << false << qint64(1);
        QTest::newRow("just under a minute")
            << QStringLiteral("assigned") << qint64(59999) << false << qint64(0);
        QTest::newRow("one second late") << QStringLiteral("assigned") << qint64(-1000) << true << qint64(-1);
        QTest::newRow("exactly one minute late")
            << QStringLiteral("submitted") << qint64(-60000) << true << qint64(-1);
        QTest::newRow("61 s late") << QStringLiteral("assigned") << qint64(-61000) << true << qint64(-2);
        // Overdue also needs an active status, so a 'none' homework ten minutes late is not
        // overdue. Yet minutesToDeadline still reports -10, so the minute count ignores status.
        QTest::newRow("inactive and late")
            << QStringLiteral("none") << qint64(-600000) << false << qint64(-10);
    }
    void deadlineArithmetic() {
        QFETCH(QString, status);
        QFETCH(qint64, deadlineOffsetMs);
        QFETCH(bool, overdue);
        QFETCH(qint64, minutesLeft);
        // The date is fixed and the rows vary only the deadline offset. The rows rely on
        // ScopedClock keeping the fake clock in force until the end of this scope, so the deadline
        // and both checks use the same instant.
        FakeClock clock(QDateTime(QDate(2026, 2, 14), QTime(9, 30)));
        ScopedClock scoped(clock);
        Homework hw;
        hw.status = status;
        // Offset 0 maps to deadlineAt 0, which the rows treat as having no deadline rather than a
        // deadline of exactly now.
        hw.deadlineAt = deadlineOffsetMs == 0 ? 0 : clock.nowMs() + deadlineOffsetMs;
        QCOMPARE(hw.isOverdue(), overdue);
        QCOMPARE(hw.minutesToDeadline(), minutesLeft);
    }

    // A negative deadlineAt counts as no deadline, like 0, even with an active status. No clock is
    // installed here, so the result must not depend on the current time.
    void negativeDeadlineMeansNone() {
        Homework hw;
        hw.status = QStringLiteral("assigned");
        hw.deadlineAt = -5;
        QVERIFY(!hw.isOverdue());
        QCOMPARE(hw.minutesToDeadline(), qint64(0));
    }

    void copyWithSubmits() {
        Homework hw;
        hw.id = QStringLiteral("42");
        hw.content = QStringLiteral("Đọc sách");
        hw.status = QStringLiteral("assigned");
        hw.createdAt = 42;
        hw.deadlineAt = 1000;
        // copyWith(777) returns a copy marked submitted with submittedAt 777 and every other field
        // carried over, while the source keeps 'assigned'.
        const Homework done = hw.copyWith(777);
        QCOMPARE(done.status, QStringLiteral("submitted"));
        QCOMPARE(done.submittedAt, qint64(777));
        QCOMPARE(done.id, hw.id);
        QCOMPARE(done.content, hw.content);
        QCOMPARE(done.createdAt, hw.createdAt);
        QCOMPARE(done.deadlineAt, hw.deadlineAt);
        QCOMPARE(hw.status, QStringLiteral("assigned"));
        // none() must equal a default-constructed Homework, and that value must not count as
        // active.
        QCOMPARE(Homework::none(), Homework{});
        QVERIFY(!Homework::none().isActive());
    }
};

QTEST_GUILESS_MAIN(TestHomework)
#include "test_homework.moc"
