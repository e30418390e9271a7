/*
 * Qt Test cases for LearnConfig. They cover how fromJson reads each key, how toJson writes the
 * keys back in a fixed order, and the decisions made by isWithinLearnWindow and isLessonAllowed.
 * Reading is lenient for flags and id lists: a value of the wrong type falls back to the default
 * or is dropped. It is strict for the numeric keys, where a wrong type makes fromJson fail with an
 * error. The window cases fix the current time through FakeClock and ScopedClock before asking
 * whether it falls inside the learning hours.
 */
#include "clock.h"
#include "learn_config.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// For text that is not a JSON object this returns an empty object, so a broken fixture shows up as
// the default config rather than as a parse failure.
QJsonObject parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}
using Ids = QList<int>;
} // namespace

// QTest columns need a declared metatype, and this supplies one for std::optional<int>, which the
// lesson-scope rows use.
Q_DECLARE_METATYPE(std::optional<int>)

class TestLearnConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty object reads as exactly the default config. The expected text shows those defaults:
    // disabled, null override, zero daily maximum, hours 7 to 22, empty id lists, child picking
    // off and shuffling on.
    void emptyObjectIsTheDefault() {
        const auto c = LearnConfig::fromJson(QJsonObject());
        QVERIFY(c);
        QCOMPARE(*c, LearnConfig());
        QCOMPARE(
            c->toJson().toJson(),
            QByteArray(R"({"enabled":false,"rewardMinutesOverride":null,"maxRewardedLessonsPerDay":0,)"
                       R"("learnStartHour":7,"learnEndHour":22,"allowedLevelIds":[],"allowedSubjectIds":[],)"
                       R"("childPicksLesson":false,"shuffleQuestions":true})"));
    }

    void fullRoundTrip() {
        LearnConfig c;
        c.setEnabled(true);
        c.setRewardMinutesOverride(15);
        c.setMaxRewardedLessonsPerDay(3);
        c.setLearnStartHour(8);
        c.setLearnEndHour(20);
        c.setAllowedLevelIds({1, 2});
        c.setAllowedSubjectIds({5});
        c.setChildPicksLesson(true);
        c.setShuffleQuestions(false);
        QCOMPARE(
            c.toJson().toJson(),
            QByteArray(
                R"({"enabled":true,"rewardMinutesOverride":15,"maxRewardedLessonsPerDay":3,)"
                R"("learnStartHour":8,"learnEndHour":20,"allowedLevelIds":[1,2],"allowedSubjectIds":[5],)"
                R"("childPicksLesson":true,"shuffleQuestions":false})"));
        // Reading the written JSON back yields an equal config, so every value set above survives
        // a toJson and fromJson round trip.
        QCOMPARE(LearnConfig::fromJson(c.toJson().toQtObject()), std::optional<LearnConfig>(c));
    }

    void flags_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("childPicks");
        QTest::addColumn<bool>("shuffle");
        QTest::newRow("all true")
            << QByteArray(R"({"enabled":true,"childPicksLesson":true,"shuffleQuestions":true})") << true
            << true << true;
        // Flags accept only JSON booleans. Text, numbers and null all fall back to the defaults
        // (enabled false, childPicksLesson false, shuffleQuestions true) instead of failing the
        // read.
        QTest::newRow("texts")
            << QByteArray(R"({"enabled":"true","childPicksLesson":"true","shuffleQuestions":"false"})")
            << false << false << true;
        QTest::newRow("numbers") << QByteArray(R"({"enabled":1,"childPicksLesson":1,"shuffleQuestions":0})")
                                 << false << false << true;
        QTest::newRow("nulls") << QByteArray(
                                      R"({"enabled":null,"childPicksLesson":null,"shuffleQuestions":null})")
                               << false << false << true;
        // Only a real false turns shuffling off.
        QTest::newRow("shuffle off") << QByteArray(R"({"shuffleQuestions":false})") << false << false
                                     << false;
    }
    void flags() {
        QFETCH(QByteArray, json);
        QFETCH(bool, enabled);
        QFETCH(bool, childPicks);
        QFETCH(bool, shuffle);
        const auto c = LearnConfig::fromJson(parse(json));
        QVERIFY(c);
        QCOMPARE(c->enabled(), enabled);
        QCOMPARE(c->childPicksLesson(), childPicks);
        QCOMPARE(c->shuffleQuestions(), shuffle);
    }

    void numbers() {
        // Numbers are cut toward zero: 12.9 to 12, 2.5 to 2 and 6.99 to 6. A null end hour keeps
        // its default of 22, and a null override reads as no override.
        const auto c = LearnConfig::fromJson(parse(
            R"({"rewardMinutesOverride":12.9,"maxRewardedLessonsPerDay":2.5,"learnStartHour":6.99,"learnEndHour":null})"));
        QVERIFY(c);
        QCOMPARE(c->rewardMinutesOverride(), std::optional<int>(12));
        QCOMPARE(c->maxRewardedLessonsPerDay(), 2);
        QCOMPARE(c->learnStartHour(), 6);
        QCOMPARE(c->learnEndHour(), 22);
        const auto none = LearnConfig::fromJson(parse(R"({"rewardMinutesOverride":null})"));
        QVERIFY(none && !none->rewardMinutesOverride());
    }

    void idLists_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Ids>("ids");
        // An element is kept only when it converts to an int. Numbers are truncated (3.7 to 3),
        // numeric text is parsed, and anything else is dropped silently. A value that is not a
        // list yields an empty list rather than an error.
        QTest::newRow("mixed") << QByteArray(R"([1, "2", "x", 3.7])") << Ids{1, 2, 3};
        QTest::newRow("not a list") << QByteArray(R"("1,2")") << Ids{};
        QTest::newRow("object") << QByteArray(R"({"a":1})") << Ids{};
        QTest::newRow("null") << QByteArray("null") << Ids{};
        // Text may have surrounding spaces and a sign, so ' 4 ' gives 4 and '+7' gives 7. Hex,
        // exponent, decimal and empty text are dropped.
        QTest::newRow("texts") << QByteArray(R"([" 4 ", "-1", "+7", "0x10", "1e2", "2.5", ""])")
                               << Ids{4, -1, 7};
        // Among values that are not text, only numbers survive, and -2.9 truncates toward zero to
        // -2, not -3.
        QTest::newRow("other values") << QByteArray(R"([true, null, {}, [5], -2.9])") << Ids{-2};
        // Values outside the int range are dropped rather than wrapped, both as a number (1e12)
        // and as text.
        QTest::newRow("beyond int") << QByteArray(R"([1e12, "99999999999", 5])") << Ids{5};
    }
    void idLists() {
        QFETCH(QByteArray, value);
        QFETCH(Ids, ids);
        // The same value goes under both keys, so each row checks that level ids and subject ids
        // follow identical rules.
        const QByteArray json = "{\"allowedLevelIds\":" + value + ",\"allowedSubjectIds\":" + value + "}";
        QJsonParseError err{};
        const QJsonObject o = QJsonDocument::fromJson(json, &err).object();
        QCOMPARE(err.error, QJsonParseError::NoError);
        const auto c = LearnConfig::fromJson(o);
        QVERIFY(c);
        QCOMPARE(c->allowedLevelIds(), ids);
        QCOMPARE(c->allowedSubjectIds(), ids);
    }

    void unreadable_data() {
        QTest::addColumn<QByteArray>("json");
        // Unlike flags and id lists, a numeric key holding text, a list or a bool rejects the
        // whole document.
        QTest::newRow("override as text") << QByteArray(R"({"rewardMinutesOverride":"5"})");
        QTest::newRow("start as text") << QByteArray(R"({"learnStartHour":"7"})");
        QTest::newRow("end as list") << QByteArray(R"({"learnEndHour":[]})");
        QTest::newRow("maximum as bool") << QByteArray(R"({"maxRewardedLessonsPerDay":true})");
    }
    void unreadable() {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!LearnConfig::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }

    void learnWindow_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("inside");
        // The window runs from the start hour up to, but not including, the end hour. With 7 and
        // 22, 07:00 and 21:59:59 are inside while 22:00 is not.
        QTest::newRow("before start") << 7 << 22 << QTime(6, 59, 59) << false;
        QTest::newRow("at start") << 7 << 22 << QTime(7, 0) << true;
        QTest::newRow("last minute") << 7 << 22 << QTime(21, 59, 59) << true;
        QTest::newRow("at end") << 7 << 22 << QTime(22, 0) << false;
        // An end hour of 24 covers the whole day through 23:59.
        QTest::newRow("midnight") << 0 << 24 << QTime(0, 0) << true;
        QTest::newRow("late night, whole day") << 0 << 24 << QTime(23, 59) << true;
        // When start exceeds end, the rows expect true at both 03:00 and 12:00. Equal start and
        // end also read as inside at 15:00.
        QTest::newRow("reversed, night") << 22 << 7 << QTime(3, 0) << true;
        QTest::newRow("reversed, noon") << 22 << 7 << QTime(12, 0) << true;
        QTest::newRow("empty window") << 9 << 9 << QTime(15, 0) << true;
        QTest::newRow("one hour, inside") << 15 << 16 << QTime(15, 30) << true;
        QTest::newRow("one hour, after") << 15 << 16 << QTime(16, 0) << false;
    }
    void learnWindow() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QTime, now);
        QFETCH(bool, inside);
        // The date is fixed and only the time of day varies per row. ScopedClock keeps the fake
        // clock in force while isWithinLearnWindow runs.
        FakeClock clock(QDateTime(QDate(2026, 3, 5), now));
        ScopedClock scoped(clock);
        LearnConfig c;
        c.setLearnStartHour(start);
        c.setLearnEndHour(end);
        QCOMPARE(c.isWithinLearnWindow(), inside);
    }

    void lessonScope_data() {
        QTest::addColumn<Ids>("levels");
        QTest::addColumn<Ids>("subjects");
        QTest::addColumn<std::optional<int>>("level");
        QTest::addColumn<std::optional<int>>("subject");
        QTest::addColumn<bool>("allowed");
        const std::optional<int> none;
        // An empty list sets no limit on that dimension. A non-empty list requires the lesson to
        // have a matching id, and a missing id counts as not allowed. Both lists must pass, as the
        // last row shows.
        QTest::newRow("everything allowed") << Ids{} << Ids{} << none << none << true;
        QTest::newRow("level required, none") << Ids{2} << Ids{} << none << std::optional<int>(1) << false;
        QTest::newRow("level in") << Ids{2} << Ids{} << std::optional<int>(2) << none << true;
        QTest::newRow("level out") << Ids{2} << Ids{} << std::optional<int>(3) << none << false;
        QTest::newRow("subject required, none") << Ids{} << Ids{5} << std::optional<int>(2) << none << false;
        QTest::newRow("subject in") << Ids{} << Ids{5, 6} << none << std::optional<int>(6) << true;
        QTest::newRow("subject out") << Ids{} << Ids{5} << none << std::optional<int>(7) << false;
        QTest::newRow("both in") << Ids{1} << Ids{5} << std::optional<int>(1) << std::optional<int>(5)
                                 << true;
        QTest::newRow("level out, subject in")
            << Ids{1} << Ids{5} << std::optional<int>(2) << std::optional<int>(5) << false;
    }
    void lessonScope() {
        QFETCH(Ids, levels);
        QFETCH(Ids, subjects);
        QFETCH(std::optional<int>, level);
        QFETCH(std::optional<int>, subject);
        QFETCH(bool, allowed);
        LearnConfig c;
        c.setAllowedLevelIds(levels);
        c.setAllowedSubjectIds(subjects);
        QCOMPARE(c.isLessonAllowed(level, subject), allowed);
    }
};

QTEST_GUILESS_MAIN(TestLearnConfig)
#include "test_learn_config.moc"
