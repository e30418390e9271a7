/*
 * Tests the JSON records a device reports: its status, its installed apps, usage reports and the
 * detailed app list, plus the date-time text reading and writing they rely on. Each record is
 * filled with setters and written with toJson(), whose result gives either compact bytes through
 * toJson() or a QJsonObject through toQtObject(). A static fromJson() reads it back and returns an
 * empty optional on refusal, optionally filling an error string. Data-driven tests pair a _data
 * function that adds rows with a body that fetches them by column name, so the QFETCH types must
 * match the column types exactly.
 */
#include "detailed_apps_result.h"
#include "device_status.h"
#include "installed_app.h"
#include "record_json.h"
#include "usage_report.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// Invalid JSON or a non-object top level yields an empty object, so a malformed fixture shows up
// as missing keys rather than as a parse error.
QJsonObject parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// Every key is present and well typed, so a test that changes one key of this object knows any
// refusal comes from that key alone.
QJsonObject fullStatus() {
    return parse(R"({"deviceName":"192.168.1.7","childName":"Bé Na","isLocked":true,"dailyLimitMinutes":90,
        "usedTodayMinutes":45,"rewardMinutes":10,"penaltyMinutes":0,"activeApp":"chrome.exe",
        "installedApps":[],"lastSyncAt":"2026-03-05T18:07:09.123","lockReasonText":"Hết giờ"})");
}
} // namespace

class TestStatusRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Penalty and installed apps are left unset so that their defaults appear in the written text.
    void statusWritesKeysInOrderAndReadsBack() {
        DeviceStatus s;
        s.setDeviceName(QStringLiteral("Wi‑Fi"));
        s.setChildName(QStringLiteral("Bé \"Na\""));
        s.setIsLocked(true);
        s.setDailyLimitMinutes(120);
        s.setUsedTodayMinutes(30);
        s.setRewardMinutes(15);
        s.setActiveApp(QStringLiteral("game.exe"));
        s.setLastSyncAt(QDateTime(QDate(2026, 3, 5), QTime(18, 7, 9, 123)));
        s.setLockReasonText(QStringLiteral("Bị khóa"));
        const QByteArray text = s.toJson().toJson();
        // The expected key order is not alphabetical, unlike the order a QJsonObject would give,
        // so the writer keeps its own order. A quote is escaped as backslash-quote, while
        // non-ASCII text such as the hyphen in the device name is written as raw UTF-8. The unset
        // penalty is written as 0 and the empty app list as [], and a local time gets three
        // millisecond digits and no zone suffix.
        QCOMPARE(text,
                 QStringLiteral("{\"deviceName\":\"Wi‑Fi\",\"childName\":\"Bé \\\"Na\\\"\",\"isLocked\":true,"
                                "\"dailyLimitMinutes\":120,\"usedTodayMinutes\":30,\"rewardMinutes\":15,"
                                "\"penaltyMinutes\":0,\"activeApp\":\"game.exe\",\"installedApps\":[],"
                                "\"lastSyncAt\":\"2026-03-05T18:07:09.123\",\"lockReasonText\":\"Bị khóa\"}")
                     .toUtf8());
        // Reading the written bytes back must give a record equal to the original, so every field
        // survives the round trip.
        const auto back = DeviceStatus::fromJson(parse(text));
        QVERIFY(back);
        QCOMPARE(*back, s);
    }

    void statusOptionalKeysDefault() {
        // The relay's quick status carries only the required keys.
        const auto s = DeviceStatus::fromJson(
            parse(R"({"deviceName":"d","childName":"c","isLocked":false,"dailyLimitMinutes":60,
                      "usedTodayMinutes":0,"lastSyncAt":"2026-03-05T08:00:00"})"));
        QVERIFY(s);
        QCOMPARE(s->rewardMinutes(), 0);
        QCOMPARE(s->penaltyMinutes(), 0);
        QCOMPARE(s->activeApp(), QString());
        QVERIFY(s->installedApps().isEmpty());
        QCOMPARE(s->lockReasonText(), QString());
        // A time with neither fraction nor zone suffix reads as local time with zero milliseconds.
        QCOMPARE(s->lastSyncAt(), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    }

    // Reward and penalty accept fractional numbers and drop the fraction toward zero: 12.7 gives
    // 12 and -3.9 gives -3, not the -4 that flooring would give.
    void statusTruncatesRewardAndPenalty() {
        QJsonObject o = fullStatus();
        o[QStringLiteral("rewardMinutes")] = 12.7;
        o[QStringLiteral("penaltyMinutes")] = -3.9;
        const auto s = DeviceStatus::fromJson(o);
        QVERIFY(s);
        QCOMPARE(s->rewardMinutes(), 12);
        QCOMPARE(s->penaltyMinutes(), -3);
    }

    // Each row names one key of the full status and either removes it or gives it a bad value.
    // Required keys are refused when missing. Optional keys are refused only when present with the
    // wrong type. A null counts as the wrong type. Unlike reward and penalty, the daily limit
    // refuses a fraction such as 60.5 and a value such as 1e12 that lies outside int.
    void statusRejects_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        const QJsonValue missing(QJsonValue::Undefined);
        for (const char* k :
             {"deviceName", "childName", "isLocked", "dailyLimitMinutes", "usedTodayMinutes", "lastSyncAt"})
            QTest::addRow("missing %s", k) << QString::fromLatin1(k) << missing;
        QTest::newRow("null name") << QStringLiteral("deviceName") << QJsonValue(QJsonValue::Null);
        QTest::newRow("numeric child name") << QStringLiteral("childName") << QJsonValue(5);
        QTest::newRow("locked as text") << QStringLiteral("isLocked") << QJsonValue(QStringLiteral("true"));
        QTest::newRow("limit as text")
            << QStringLiteral("dailyLimitMinutes") << QJsonValue(QStringLiteral("60"));
        QTest::newRow("limit with fraction") << QStringLiteral("dailyLimitMinutes") << QJsonValue(60.5);
        QTest::newRow("limit beyond int") << QStringLiteral("dailyLimitMinutes") << QJsonValue(1e12);
        QTest::newRow("used as bool") << QStringLiteral("usedTodayMinutes") << QJsonValue(true);
        QTest::newRow("sync not a date")
            << QStringLiteral("lastSyncAt") << QJsonValue(QStringLiteral("hôm qua"));
        QTest::newRow("sync as number") << QStringLiteral("lastSyncAt") << QJsonValue(1741161600);
        QTest::newRow("reward as text") << QStringLiteral("rewardMinutes") << QJsonValue(QStringLiteral("5"));
        QTest::newRow("active app as number") << QStringLiteral("activeApp") << QJsonValue(3);
        QTest::newRow("apps not a list")
            << QStringLiteral("installedApps") << QJsonValue(QStringLiteral("a"));
        QTest::newRow("apps with number") << QStringLiteral("installedApps") << QJsonValue(QJsonArray{1});
    }
    void statusRejects() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject o = fullStatus();
        // An undefined value marks a row whose key is removed; any other value overwrites the key.
        if (value.isUndefined())
            o.remove(key);
        else
            o[key] = value;
        QString error;
        QVERIFY(!DeviceStatus::fromJson(o, &error));
        // The error text must name the offending key, and the message is printed when it does not.
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    // The effective limit is limit plus reward minus penalty, clamped between 0 and 100000. For
    // example, 60 + 10 - 5 gives 65, 60 + 10 - 100 gives -50 and so 0, and 100000 + 5 gives
    // 100000.
    void effectiveLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("reward");
        QTest::addColumn<int>("penalty");
        QTest::addColumn<int>("effective");
        QTest::newRow("sum") << 60 << 10 << 5 << 65;
        QTest::newRow("below zero") << 60 << 10 << 100 << 0;
        QTest::newRow("negative limit") << -20 << 0 << 0 << 0;
        QTest::newRow("exactly the top") << 99990 << 10 << 0 << 100000;
        QTest::newRow("above the top") << 100000 << 5 << 0 << 100000;
        // INT_MAX + INT_MAX - INT_MIN does not fit in int, yet the expected result is the cap, so
        // the sum must not wrap.
        QTest::newRow("no overflow") << INT_MAX << INT_MAX << INT_MIN << 100000;
        // INT_MIN minus INT_MAX is far below zero and must clamp to 0 instead of wrapping to a
        // positive value.
        QTest::newRow("no underflow") << INT_MIN << 0 << INT_MAX << 0;
    }
    void effectiveLimit() {
        QFETCH(int, limit);
        QFETCH(int, reward);
        QFETCH(int, penalty);
        QFETCH(int, effective);
        DeviceStatus s;
        s.setDailyLimitMinutes(limit);
        s.setRewardMinutes(reward);
        s.setPenaltyMinutes(penalty);
        QCOMPARE(s.effectiveLimitMinutes(), effective);
    }

    // Rows with an invalid expected value must be refused, and the others must give exactly that
    // moment and time spec. Text with Z or an offset is converted to UTC. Text without a zone
    // stays local.
    void dateTimeReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: the text must be refused
        const QDate d(2026, 3, 5);
        QTest::newRow("local with ms") << "2026-03-05T18:07:09.123" << QDateTime(d, QTime(18, 7, 9, 123));
        QTest::newRow("local no fraction") << "2026-03-05T18:07:09" << QDateTime(d, QTime(18, 7, 9));
        // Fraction digits past the third are cut, not rounded: .123456 gives 123 ms, and a single
        // digit such as .5 gives 500 ms.
        QTest::newRow("microseconds cut")
            << "2026-03-05T18:07:09.123456" << QDateTime(d, QTime(18, 7, 9, 123));
        QTest::newRow("one fraction digit") << "2026-03-05T18:07:09.5" << QDateTime(d, QTime(18, 7, 9, 500));
        QTest::newRow("space separator") << "2026-03-05 18:07" << QDateTime(d, QTime(18, 7));
        QTest::newRow("date only") << "2026-03-05" << QDateTime(d, QTime(0, 0));
        QTest::newRow("basic form") << "20260305T180709" << QDateTime(d, QTime(18, 7, 9));
        QTest::newRow("utc") << "2026-03-05T18:07:09.123Z" << QDateTime(d, QTime(18, 7, 9, 123), Qt::UTC);
        // 18:07:09 at +07:00 is 11:07:09 UTC.
        QTest::newRow("offset") << "2026-03-05T18:07:09+07:00" << QDateTime(d, QTime(11, 7, 9), Qt::UTC);
        // 23:30 at -01:30 is 01:00 UTC on the next day, and the offset may be written without a
        // colon.
        QTest::newRow("negative offset")
            << "2026-03-05T23:30:00-0130" << QDateTime(QDate(2026, 3, 6), QTime(1, 0), Qt::UTC);
        // The refusal rows cover an impossible day or hour, a missing leading zero, trailing
        // whitespace, a zone suffix with no time, digits outside ASCII and empty text.
        QTest::newRow("no such day") << "2026-02-30T10:00:00" << QDateTime();
        QTest::newRow("no such hour") << "2026-03-05T25:00:00" << QDateTime();
        QTest::newRow("short month") << "2026-3-5" << QDateTime();
        QTest::newRow("trailing newline") << "2026-03-05T10:00:00\n" << QDateTime();
        QTest::newRow("zone without time") << "2026-03-05Z" << QDateTime();
        QTest::newRow("other digits") << QStringLiteral("٢٠٢٦-03-05") << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void dateTimeReading() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto dt = RecordJson::parseDateTime(text);
        if (!expected.isValid()) {
            QVERIFY(!dt);
            return;
        }
        QVERIFY(dt);
        // The time spec is compared on its own because QDateTime equality compares only the
        // instant, so a local time at the same instant as a UTC one would otherwise pass.
        QCOMPARE(dt->timeSpec(), expected.timeSpec());
        QCOMPARE(*dt, expected);
    }

    // Output always has three millisecond digits, even when they are zero or below 100. UTC gets a
    // Z suffix and local time gets none. An offset time is converted to UTC first, so 18:00 at +7
    // hours is written as 11:00:00.000Z.
    void dateTimeWriting() {
        const QDate d(2026, 3, 5);
        QCOMPARE(RecordJson::formatDateTime(QDateTime(d, QTime(18, 7, 9, 123))),
                 QStringLiteral("2026-03-05T18:07:09.123"));
        QCOMPARE(RecordJson::formatDateTime(QDateTime(d, QTime(8, 0))),
                 QStringLiteral("2026-03-05T08:00:00.000"));
        QCOMPARE(RecordJson::formatDateTime(QDateTime(d, QTime(18, 7, 9, 4), Qt::UTC)),
                 QStringLiteral("2026-03-05T18:07:09.004Z"));
        QCOMPARE(RecordJson::formatDateTime(QDateTime(d, QTime(18, 0), Qt::OffsetFromUTC, 7 * 3600)),
                 QStringLiteral("2026-03-05T11:00:00.000Z"));
    }

    // With only the package name present, the display name falls back to the package name and
    // every flag defaults to false.
    void appWithOnlyPackageName() {
        const auto a = InstalledApp::fromJson(parse(R"({"packageName":"zalo.exe"})"));
        QVERIFY(a);
        QCOMPARE(a->packageName(), QStringLiteral("zalo.exe"));
        QCOMPARE(a->appName(), QStringLiteral("zalo.exe"));
        QVERIFY(!a->isSystemApp() && !a->canUninstall() && !a->isBlocked() && !a->isAllowedWhenLocked() &&
                !a->isEffectivelyBlocked());
    }

    // The writer fixes the key order here too, and the record read back from toQtObject() must
    // equal the original.
    void appWritesKeysInOrderAndReadsBack() {
        InstalledApp a(QStringLiteral("chrome.exe"), QStringLiteral("Google Chrome"));
        a.setCanUninstall(true);
        a.setIsBlocked(true);
        QCOMPARE(
            a.toJson().toJson(),
            QByteArray("{\"packageName\":\"chrome.exe\",\"appName\":\"Google Chrome\",\"isSystemApp\":false,"
                       "\"canUninstall\":true,\"isBlocked\":true,\"isAllowedWhenLocked\":false,"
                       "\"isEffectivelyBlocked\":false}"));
        QCOMPARE(InstalledApp::fromJson(a.toJson().toQtObject()), std::optional<InstalledApp>(a));
    }

    // Only packageName is required and null is refused like a missing value; any other present
    // field of the wrong type refuses the whole app.
    void appRejects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no package") << QByteArray(R"({"appName":"x"})");
        QTest::newRow("null package") << QByteArray(R"({"packageName":null})");
        QTest::newRow("numeric package") << QByteArray(R"({"packageName":5})");
        QTest::newRow("flag as text") << QByteArray(R"({"packageName":"a.exe","isBlocked":"yes"})");
        QTest::newRow("name as number") << QByteArray(R"({"packageName":"a.exe","appName":1})");
    }
    void appRejects() {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!InstalledApp::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }

    // In the blocked and effective columns, -1 means not given, 0 means false and 1 means true;
    // the body turns them into std::optional<bool> for copyWith.
    void appCopyWith_data() {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("blocked");   // -1: not given
        QTest::addColumn<int>("effective"); // -1: not given
        QTest::addColumn<bool>("expectBlocked");
        QTest::addColumn<bool>("expectEffective");
        // The original is blocked and effectively blocked.
        QTest::newRow("only allowed") << true << -1 << -1 << true << true;
        QTest::newRow("unblocked") << false << 0 << -1 << false << true;
        QTest::newRow("not effective") << true << -1 << 0 << true << false;
        QTest::newRow("all given") << true << 0 << 0 << false << false;
    }
    void appCopyWith() {
        QFETCH(bool, allowed);
        QFETCH(int, blocked);
        QFETCH(int, effective);
        QFETCH(bool, expectBlocked);
        QFETCH(bool, expectEffective);
        InstalledApp a(QStringLiteral("game.exe"), QStringLiteral("Game"));
        a.setIsSystemApp(true);
        a.setCanUninstall(true);
        a.setIsBlocked(true);
        a.setIsEffectivelyBlocked(true);
        // copyWith always replaces isAllowedWhenLocked, but replaces isBlocked and
        // isEffectivelyBlocked only when the optional holds a value; otherwise the copy keeps the
        // original's true.
        const InstalledApp c =
            a.copyWith(allowed, blocked < 0 ? std::nullopt : std::optional<bool>(blocked == 1),
                       effective < 0 ? std::nullopt : std::optional<bool>(effective == 1));
        QCOMPARE(c.packageName(), a.packageName());
        QCOMPARE(c.appName(), a.appName());
        QVERIFY(c.isSystemApp() && c.canUninstall());
        QCOMPARE(c.isAllowedWhenLocked(), allowed);
        QCOMPARE(c.isBlocked(), expectBlocked);
        QCOMPARE(c.isEffectivelyBlocked(), expectEffective);
        QVERIFY(a.isBlocked() && !a.isAllowedWhenLocked()); // the original is untouched
    }

    // forChild sets permission to true and uses the package name as the display name for the
    // current app and for each listed app. Every minute count is 0, no history key is written, and
    // the list keeps the given order.
    void childUsageReply() {
        const UsageReport r = UsageReport::forChild(
            QStringLiteral("chrome.exe"), {QStringLiteral("explorer.exe"), QStringLiteral("chrome.exe")});
        QCOMPARE(
            r.toJson().toJson(),
            QByteArray(
                "{\"hasPermission\":true,\"currentApp\":{\"package\":\"chrome.exe\",\"appName\":"
                "\"chrome.exe\"},\"apps\":[{\"package\":\"explorer.exe\",\"appName\":\"explorer.exe\","
                "\"minutes\":0},{\"package\":\"chrome.exe\",\"appName\":\"chrome.exe\",\"minutes\":0}]}"));
        const auto back = UsageReport::fromJson(r.toJson().toQtObject());
        QVERIFY(back);
        QVERIFY(back->hasPermission());
        QCOMPARE(back->currentAppName(), std::optional<QString>(QStringLiteral("chrome.exe")));
        QCOMPARE(back->apps().size(), 2);
        // The entry read back compares equal to one built from the name and 0 minutes.
        QCOMPARE(back->apps().at(0), UsageEntry(QStringLiteral("explorer.exe"), 0));
        QVERIFY(back->history().isEmpty());
        // An empty current app is still written as an object with empty strings rather than left
        // out.
        QCOMPARE(
            UsageReport::forChild(QString(), {}).toJson().toJson(),
            QByteArray(
                "{\"hasPermission\":true,\"currentApp\":{\"package\":\"\",\"appName\":\"\"},\"apps\":[]}"));
    }

    // Reading is lenient about missing or oddly shaped fields. A hasPermission that is not a bool
    // reads as false, and a currentApp that is not an object gives no name. Minutes drop their
    // fraction, so 4.9 gives 4 and 7.5 gives 7. A missing appName falls back to the package and
    // then to empty text, and missing minutes or labels give 0 or empty text.
    void usageReportReading() {
        const auto r = UsageReport::fromJson(parse(
            R"({"hasPermission":"true","currentApp":"chrome.exe",
                "apps":[{"appName":"Chrome","package":"chrome.exe","minutes":4.9},{"package":"zalo.exe"},{}],
                "history":[{"label":"T2","minutes":30},{"minutes":7.5},{}]})"));
        QVERIFY(r);
        QVERIFY(!r->hasPermission());
        QVERIFY(!r->currentAppName());
        QCOMPARE(r->apps(),
                 (QList<UsageEntry>{UsageEntry(QStringLiteral("Chrome"), 4),
                                    UsageEntry(QStringLiteral("zalo.exe"), 0), UsageEntry(QString(), 0)}));
        QCOMPARE(r->history(), (QList<UsageDay>{UsageDay(QStringLiteral("T2"), 30), UsageDay(QString(), 7),
                                                UsageDay(QString(), 0)}));
        // An empty object is a valid report with no permission and empty lists.
        const auto empty = UsageReport::fromJson(QJsonObject());
        QVERIFY(empty);
        QVERIFY(!empty->hasPermission() && empty->apps().isEmpty() && empty->history().isEmpty());
    }

    // Unlike the lenient cases above, a present name, package, label or minutes of the wrong type,
    // an apps value that is not a list, or an entry that is not an object refuses the whole
    // report.
    void usageReportRejects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("package not text") << QByteArray(R"({"apps":[{"package":5,"appName":"x"}]})");
        QTest::newRow("minutes as text") << QByteArray(R"({"apps":[{"appName":"x","minutes":"5"}]})");
        QTest::newRow("apps not a list") << QByteArray(R"({"apps":{"appName":"x"}})");
        QTest::newRow("app not an object") << QByteArray(R"({"apps":["chrome.exe"]})");
        QTest::newRow("history label number") << QByteArray(R"({"history":[{"label":1}]})");
    }
    void usageReportRejects() {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!UsageReport::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }

    // The apps column is the expected number of apps, or -1 when the read must fail. Missing
    // flags, count and apps are all accepted and give no apps. Each entry is read as an installed
    // app, so one without packageName fails the whole result, and a fractional count is refused.
    void detailedApps_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("apps"); // -1: the read fails
        QTest::newRow("full reply") << QByteArray(R"({"deviceLocked":true,"useAllowedWhenLocked":false,
            "allowedAppCount":2,"apps":[{"packageName":"a.exe"},{"packageName":"b.exe","isBlocked":true}]})")
                                    << 2;
        QTest::newRow("apps only") << QByteArray(R"({"apps":[]})") << 0;
        QTest::newRow("nothing") << QByteArray("{}") << 0;
        QTest::newRow("locked as text") << QByteArray(R"({"deviceLocked":"yes","apps":[]})") << -1;
        QTest::newRow("allowed flag as number")
            << QByteArray(R"({"useAllowedWhenLocked":1,"apps":[]})") << -1;
        QTest::newRow("count with fraction") << QByteArray(R"({"allowedAppCount":2.5,"apps":[]})") << -1;
        QTest::newRow("app without package") << QByteArray(R"({"apps":[{"appName":"x"}]})") << -1;
        QTest::newRow("apps not a list") << QByteArray(R"({"apps":"a.exe"})") << -1;
    }
    void detailedApps() {
        QFETCH(QByteArray, json);
        QFETCH(int, apps);
        const auto r = DetailedAppsResult::fromJson(parse(json));
        // The read must succeed exactly when the row expects a count.
        QCOMPARE(r.has_value(), apps >= 0);
        if (r)
            QCOMPARE(r->apps().size(), apps);
    }
};

QTEST_GUILESS_MAIN(TestStatusRecords)
#include "test_status_records.moc"
