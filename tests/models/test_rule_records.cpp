/*
 * Qt Test cases for the rule records BlockedWindow, ScheduleSlot and TimeLimitRule. The
 * BlockedWindow cases check whether a window is active at a given local time, including windows
 * that cross midnight and windows with a weekday filter. They also check how 'H:M' text becomes
 * minutes of the day. The TimeLimitRule cases read JSON through Json::parseObject and
 * TimeLimitRule::fromJson, which rejects known keys of the wrong type but ignores unknown keys.
 * They then check the defaults, the exact key order of toJson and copyWith's partial overrides.
 * ScheduleSlot gets a round trip and a strict bool check.
 */
#include "blocked_window.h"
#include "json_read.h"
#include "schedule_slot.h"
#include "time_limit_rule.h"

#include <QtTest>

namespace {

// 2026-02-13 is a Friday.
QDateTime at(int day, int hour, int minute, int second = 0) {
    // The day argument picks the weekday: 13 is Friday, 14 Saturday, 15 Sunday and 16 Monday.
    return QDateTime(QDate(2026, 2, day), QTime(hour, minute, second));
}

// The weekdays list defaults to empty, and the morning rows show that such a window applies on any
// day.
BlockedWindow window(const QString& start, const QString& end, QList<int> weekdays = {}) {
    BlockedWindow w;
    w.startTime = start;
    w.endTime = end;
    w.weekdays = std::move(weekdays);
    return w;
}

// When the text is not a JSON object this returns nullopt without writing to error, so error stays
// empty in that case.
std::optional<TimeLimitRule> parseRule(const QByteArray& text, QString* error = nullptr) {
    const auto obj = Json::parseObject(text);
    if (!obj)
        return std::nullopt;
    return TimeLimitRule::fromJson(*obj, error);
}

} // namespace

class TestRuleRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isActiveAt_data() {
        QTest::addColumn<BlockedWindow>("w");
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<bool>("active");

        // Weekdays run from 1 for Monday to 7 for Sunday. For a window whose end is earlier than
        // its start, the part before the end time is active when either that day or the day before
        // is listed. So Friday 00:00 and Saturday 00:00 are both active, but Sunday 00:30 is not.
        // From the start time on, only a listed day counts, so Saturday 21:00 is inactive.
        const BlockedWindow night = window(QStringLiteral("21:00"), QStringLiteral("07:00"), {5});
        QTest::newRow("fri night start") << night << at(13, 21, 0) << true;
        QTest::newRow("fri before start") << night << at(13, 20, 59) << false;
        QTest::newRow("fri 23:59") << night << at(13, 23, 59, 59) << true;
        QTest::newRow("sat 00:00 tail") << night << at(14, 0, 0) << true;
        QTest::newRow("sat 06:59 tail") << night << at(14, 6, 59) << true;
        // For a window that crosses midnight, the end minute itself is outside.
        QTest::newRow("sat 07:00 end outside") << night << at(14, 7, 0) << false;
        QTest::newRow("sat 21:00 not listed") << night << at(14, 21, 0) << false;
        QTest::newRow("fri 00:00 listed day") << night << at(13, 0, 0) << true;
        QTest::newRow("fri 06:59 listed day") << night << at(13, 6, 59) << true;
        QTest::newRow("fri 07:00") << night << at(13, 7, 0) << false;
        QTest::newRow("thu 23:00") << night << at(12, 23, 0) << false;
        QTest::newRow("sun 00:30 prev sat unlisted") << night << at(15, 0, 30) << false;

        const BlockedWindow sundayNight = window(QStringLiteral("22:00"), QStringLiteral("06:00"), {7});
        QTest::newRow("mon tail of sunday") << sundayNight << at(16, 1, 0) << true;
        QTest::newRow("mon after tail") << sundayNight << at(16, 6, 0) << false;

        const BlockedWindow morning = window(QStringLiteral("08:00"), QStringLiteral("10:00"));
        QTest::newRow("07:59") << morning << at(13, 7, 59, 59) << false;
        QTest::newRow("08:00") << morning << at(13, 8, 0) << true;
        // For a same-day window the end minute is inside. Seconds are dropped before comparing, so
        // 10:00:59 still counts while 10:01 does not.
        QTest::newRow("10:00 end inside") << morning << at(13, 10, 0) << true;
        QTest::newRow("10:00:59 seconds ignored") << morning << at(17, 10, 0, 59) << true;
        QTest::newRow("10:01") << morning << at(13, 10, 1) << false;
        QTest::newRow("monday only, on friday")
            << window(QStringLiteral("08:00"), QStringLiteral("10:00"), {1}) << at(13, 9, 0) << false;
        QTest::newRow("monday only, on monday")
            << window(QStringLiteral("08:00"), QStringLiteral("10:00"), {1}) << at(16, 9, 0) << true;

        // Equal start and end make a one-minute window that covers 12:30 only.
        const BlockedWindow minute = window(QStringLiteral("12:30"), QStringLiteral("12:30"));
        QTest::newRow("start=end before") << minute << at(13, 12, 29, 59) << false;
        QTest::newRow("start=end inside") << minute << at(13, 12, 30, 45) << true;
        QTest::newRow("start=end after") << minute << at(13, 12, 31) << false;

        // Hours and minutes may have a single digit. An unreadable time or an invalid QDateTime
        // makes the window inactive rather than raising an error.
        QTest::newRow("single digits")
            << window(QStringLiteral("8:5"), QStringLiteral("9:0")) << at(13, 8, 5) << true;
        QTest::newRow("unreadable start")
            << window(QStringLiteral("8h00"), QStringLiteral("10:00")) << at(13, 9, 0) << false;
        QTest::newRow("invalid time") << morning << QDateTime() << false;
    }
    void isActiveAt() {
        QFETCH(BlockedWindow, w);
        QFETCH(QDateTime, t);
        QFETCH(bool, active);
        QCOMPARE(w.isActiveAt(t), active);
    }

    void minutesOfDay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes"); // -1: unreadable
        QTest::newRow("07:30") << QStringLiteral("07:30") << 450;
        QTest::newRow("00:00") << QStringLiteral("00:00") << 0;
        QTest::newRow("23:59") << QStringLiteral("23:59") << 1439;
        // The value is hours times 60 plus minutes, so 07:30 gives 450 and 7:5 gives 425. The text
        // must be exactly two colon-separated digit groups with no space or sign. An oversized
        // hour is refused.
        QTest::newRow("7:5") << QStringLiteral("7:5") << 425;
        QTest::newRow("no colon") << QStringLiteral("0730") << -1;
        QTest::newRow("seconds") << QStringLiteral("07:30:00") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("empty minutes") << QStringLiteral("07:") << -1;
        QTest::newRow("space") << QStringLiteral(" 07:30") << -1;
        QTest::newRow("sign") << QStringLiteral("-1:00") << -1;
        QTest::newRow("letters") << QStringLiteral("ab:cd") << -1;
        QTest::newRow("huge") << QStringLiteral("99999999999:00") << -1;
    }
    void minutesOfDay() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        const auto got = BlockedWindow::minutesOfDay(text);
        QCOMPARE(got.value_or(-1), minutes);
        // hasReadableTimes must agree with minutesOfDay on the start text, since the end is always
        // a readable 10:00.
        QCOMPARE(window(text, QStringLiteral("10:00")).hasReadableTimes(), minutes >= 0);
    }

    void strictReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("limit");
        // With dailyLimitMinutes missing or null the limit is 120, while an explicit zero is kept.
        QTest::newRow("empty object") << QByteArray("{}") << true << 120;
        QTest::newRow("limit") << QByteArray(R"({"dailyLimitMinutes":90})") << true << 90;
        QTest::newRow("limit null") << QByteArray(R"({"dailyLimitMinutes":null})") << true << 120;
        QTest::newRow("limit zero") << QByteArray(R"({"dailyLimitMinutes":0})") << true << 0;
        // Integer keys must be whole JSON numbers within range: text, a fraction or 1e12 rejects
        // the whole rule.
        QTest::newRow("limit as text") << QByteArray(R"({"dailyLimitMinutes":"90"})") << false << 0;
        QTest::newRow("limit fraction") << QByteArray(R"({"dailyLimitMinutes":90.5})") << false << 0;
        QTest::newRow("limit too big") << QByteArray(R"({"dailyLimitMinutes":1e12})") << false << 0;
        // A window's startTime and endTime are required text, so a missing, null or numeric start
        // fails. So do a weekday that is not an integer, a weekdays value that is not a list, and
        // a label that is not text.
        QTest::newRow("window without start")
            << QByteArray(R"({"dailyLimitMinutes":30,"blockedWindows":[{"label":"x","endTime":"07:00"}]})")
            << false << 0;
        QTest::newRow("window start null")
            << QByteArray(R"({"blockedWindows":[{"startTime":null,"endTime":"07:00"}]})") << false << 0;
        QTest::newRow("window start number")
            << QByteArray(R"({"blockedWindows":[{"startTime":7,"endTime":"07:00"}]})") << false << 0;
        QTest::newRow("weekday as text")
            << QByteArray(R"({"blockedWindows":[{"startTime":"1:00","endTime":"2:00","weekdays":[5,"6"]}]})")
            << false << 0;
        QTest::newRow("weekday fraction")
            << QByteArray(R"({"blockedWindows":[{"startTime":"1:00","endTime":"2:00","weekdays":[1.5]}]})")
            << false << 0;
        QTest::newRow("weekdays not a list")
            << QByteArray(R"({"blockedWindows":[{"startTime":"1:00","endTime":"2:00","weekdays":5}]})")
            << false << 0;
        QTest::newRow("label number")
            << QByteArray(R"({"blockedWindows":[{"label":1,"startTime":"1:00","endTime":"2:00"}]})") << false
            << 0;
        QTest::newRow("window not object") << QByteArray(R"({"blockedWindows":[1]})") << false << 0;
        QTest::newRow("windows not list") << QByteArray(R"({"blockedWindows":{}})") << false << 0;
        // A slot needs isAllowed, and the schedule must be an object keyed by day. App lists may
        // hold only text, and the flags must be real booleans.
        QTest::newRow("slot without isAllowed")
            << QByteArray(R"({"schedule":{"mon":{"startTime":"a","endTime":"b"}}})") << false << 0;
        QTest::newRow("slot not object") << QByteArray(R"({"schedule":{"mon":3}})") << false << 0;
        QTest::newRow("schedule list") << QByteArray(R"({"schedule":[]})") << false << 0;
        QTest::newRow("app not text") << QByteArray(R"({"blockedApps":["a.exe",1]})") << false << 0;
        QTest::newRow("allowed not list") << QByteArray(R"({"allowedApps":"a.exe"})") << false << 0;
        QTest::newRow("kiosk as text") << QByteArray(R"({"kioskMode":"true"})") << false << 0;
        QTest::newRow("windowsEnabled number") << QByteArray(R"({"windowsEnabled":0})") << false << 0;
        // Unknown keys are skipped whatever they hold.
        QTest::newRow("unknown key ignored")
            << QByteArray(R"({"foo":[1,{}],"dailyLimitMinutes":45})") << true << 45;
    }
    void strictReading() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(int, limit);
        QString error;
        const auto rule = parseRule(json, &error);
        QCOMPARE(rule.has_value(), readable);
        if (readable) {
            QCOMPARE(rule->dailyLimitMinutes, limit);
            // A successful read must leave error empty.
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

    void missingKeysTakeDefaults() {
        // Null for a container or a flag counts as missing, so the rule equals the default rule.
        const auto rule = parseRule(R"({"schedule":null,"blockedWindows":null,"kioskMode":null})");
        QVERIFY(rule);
        QCOMPARE(*rule, TimeLimitRule::defaultRule());
        QCOMPARE(rule->dailyLimitMinutes, 120);
        QVERIFY(rule->windowsEnabled);
        QVERIFY(!rule->kioskMode);
        QVERIFY(!rule->allowWindowsMode);
        QVERIFY(rule->schedule.isEmpty() && rule->blockedWindows.isEmpty());
        QVERIFY(rule->blockedApps.isEmpty() && rule->allowedApps.isEmpty());

        // Duplicate weekdays collapse in first-seen order, so 5,1,5 becomes 5,1. A window without
        // a label gets a default label.
        const auto w =
            parseRule(R"({"blockedWindows":[{"startTime":"1:00","endTime":"2:00","weekdays":[5,1,5]}]})");
        QVERIFY(w);
        QCOMPARE(w->blockedWindows.size(), 1);
        QCOMPARE(w->blockedWindows[0].label, QStringLiteral("Khung giờ"));
        QCOMPARE(w->blockedWindows[0].weekdays, (QList<int>{5, 1}));
    }

    void toJsonKeyOrderIsExact() {
        TimeLimitRule rule;
        rule.dailyLimitMinutes = 90;
        rule.schedule.insert(QStringLiteral("mon"),
                             ScheduleSlot{QStringLiteral("08:00"), QStringLiteral("09:00"), true});
        BlockedWindow w = window(QStringLiteral("21:00"), QStringLiteral("07:00"), {5, 6});
        w.label = QStringLiteral("Giờ ngủ");
        rule.blockedWindows = {w};
        rule.blockedApps = {QStringLiteral("game.exe")};
        rule.allowedApps = {QStringLiteral("word.exe"), QStringLiteral("calc.exe")};
        rule.kioskMode = true;
        // The written key order is fixed. Inside a window, label and weekdays come before the two
        // times.
        const QByteArray expected =
            R"({"dailyLimitMinutes":90,"schedule":{"mon":{"startTime":"08:00","endTime":"09:00","isAllowed":true}},)"
            R"("blockedWindows":[{"label":"Giờ ngủ","weekdays":[5,6],"startTime":"21:00","endTime":"07:00"}],)"
            R"("blockedApps":["game.exe"],"allowedApps":["word.exe","calc.exe"],)"
            R"("kioskMode":true,"allowWindowsMode":false,"windowsEnabled":true})";
        QCOMPARE(rule.toJson().toJson(), expected);
        // Reading the expected text back gives a rule equal to the one built here.
        QCOMPARE(parseRule(expected), std::optional<TimeLimitRule>(rule));

        QCOMPARE(
            TimeLimitRule::defaultRule().toJson().toJson(),
            QByteArray(
                R"({"dailyLimitMinutes":120,"schedule":{},"blockedWindows":[],"blockedApps":[],)"
                R"("allowedApps":[],"kioskMode":false,"allowWindowsMode":false,"windowsEnabled":true})"));
    }

    void copyWithKeepsSchedule() {
        TimeLimitRule rule;
        rule.schedule.insert(QStringLiteral("d1"),
                             ScheduleSlot{QStringLiteral("a"), QStringLiteral("b"), false});
        rule.blockedApps = {QStringLiteral("x.exe")};
        rule.allowWindowsMode = true;

        // An empty set of overrides returns an equal copy.
        QCOMPARE(rule.copyWith({}), rule);

        // Only the named fields are overridden and the rest keep the source's values. The source
        // itself keeps its limit of 120.
        const TimeLimitRule limited = rule.copyWith({.dailyLimitMinutes = 90});
        QCOMPARE(limited.dailyLimitMinutes, 90);
        QCOMPARE(limited.schedule, rule.schedule);
        QCOMPARE(limited.blockedApps, rule.blockedApps);
        QVERIFY(limited.allowWindowsMode);
        QCOMPARE(rule.dailyLimitMinutes, 120);

        // An override may set an empty list or false, which differs from leaving the field unset.
        // The schedule is not given here and is carried over unchanged.
        const TimeLimitRule all = rule.copyWith(
            {.dailyLimitMinutes = 5,
             .blockedWindows = QList<BlockedWindow>{window(QStringLiteral("1:00"), QStringLiteral("2:00"))},
             .blockedApps = QStringList{},
             .allowedApps = QStringList{QStringLiteral("a.exe")},
             .kioskMode = true,
             .allowWindowsMode = false,
             .windowsEnabled = false});
        QCOMPARE(all.schedule, rule.schedule);
        QCOMPARE(all.dailyLimitMinutes, 5);
        QCOMPARE(all.blockedWindows.size(), 1);
        QVERIFY(all.blockedApps.isEmpty());
        QCOMPARE(all.allowedApps, QStringList{QStringLiteral("a.exe")});
        QVERIFY(all.kioskMode);
        QVERIFY(!all.allowWindowsMode);
        QVERIFY(!all.windowsEnabled);
    }

    void slotRoundTrip() {
        // Times are kept as the written text, so 7:00 is not padded.
        const ScheduleSlot slot{QStringLiteral("7:00"), QStringLiteral("8:00"), true};
        QCOMPARE(slot.toJson().toJson(),
                 QByteArray(R"({"startTime":"7:00","endTime":"8:00","isAllowed":true})"));
        QCOMPARE(ScheduleSlot::fromJson(slot.toJson().toQtObject()), std::optional<ScheduleSlot>(slot));
        // isAllowed must be a JSON bool, so the number 1 is refused.
        QVERIFY(!ScheduleSlot::fromJson(QJsonObject{{QStringLiteral("startTime"), QStringLiteral("7:00")},
                                                    {QStringLiteral("endTime"), QStringLiteral("8:00")},
                                                    {QStringLiteral("isAllowed"), 1}}));
    }
};

QTEST_GUILESS_MAIN(TestRuleRecords)
#include "test_rule_records.moc"
