/*
 * Tests RuleStore on a temporary settings file. Loading falls back to the default rule when the
 * stored text is absent, empty or unreadable, and logs only for unreadable text. Saving writes the
 * rule's JSON and one summary log line, and the child name survives a round trip. Stores come from
 * the coroutine RuleStore::create and are checked again through a separate SettingsStore on the
 * same file, which shows the data reached disk. The list edits run after another SettingsStore has
 * rewritten the rule, so each edit must reload before it changes anything, and an edit that
 * changes nothing must leave the stored text untouched.
 */
#include "coro_test.h"
#include "json_read.h"
#include "log.h"
#include "log_capture.h"
#include "rule_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {

// Settings key under which RuleStore keeps the rule as JSON text.
const QString kRuleKey = QStringLiteral("morvantel_rule_json");

// Parses rule JSON into a TimeLimitRule and serialises it again, so expected rows written with any
// spacing compare equal to what loadRule returns. Text that does not read becomes "unreadable",
// which makes the mismatch visible in the failure output.
QByteArray canonical(const QByteArray& json) {
    const auto obj = Json::parseObject(json);
    const auto rule = obj ? TimeLimitRule::fromJson(*obj) : std::nullopt;
    return rule ? rule->toJson().toJson() : QByteArray("unreadable");
}

} // namespace

class TestRuleStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each slot captures the log so it can assert on exactly which lines were written.
    void init() { TestLib::captureLog(); }
    void cleanup() { TestLib::stopCapturingLog(); }

    // Absent and empty text fall back silently. Malformed JSON, a non-object, a wrongly typed
    // limit and a window without a start each fall back and log one line.
    void loadRuleFallsBackToDefault_data() {
        QTest::addColumn<QString>("stored"); // a null text: the key is absent
        QTest::addColumn<bool>("logs");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("empty") << QStringLiteral("") << false;
        QTest::newRow("not json") << QStringLiteral("{dailyLimitMinutes: 90") << true;
        QTest::newRow("array") << QStringLiteral("[1,2]") << true;
        QTest::newRow("limit as text") << QStringLiteral(R"({"dailyLimitMinutes":"90"})") << true;
        QTest::newRow("window without start")
            << QStringLiteral(R"({"dailyLimitMinutes":30,"blockedWindows":[{"endTime":"07:00"}]})") << true;
    }
    void loadRuleFallsBackToDefault() {
        QFETCH(QString, stored);
        QFETCH(bool, logs);
        TempDataDir dir;
        // A null row leaves the key unset, which is the "absent" case.
        if (!stored.isNull())
            dir.settings().setString(kRuleKey, stored);
        RUN_CORO([&]() -> QCoro::Task<void> {
            RuleStore store = co_await RuleStore::create(dir.settings());
            CO_COMPARE(store.loadRule(), TimeLimitRule::defaultRule());
        });
        // Besides the prefix, the logged line must be longer than it, so some parse detail always
        // follows.
        const QString prefix = QStringLiteral("[RuleStore] Lỗi parse rule, dùng mặc định: ");
        if (logs) {
            QCOMPARE(TestLib::loggedLines().size(), 1);
            QVERIFY(TestLib::loggedLines()[0].startsWith(prefix));
            QVERIFY(TestLib::loggedLines()[0].size() > prefix.size());
        } else {
            QVERIFY(TestLib::loggedLines().isEmpty());
        }
        // The unreadable text is left for the parent's next save to replace.
        if (!stored.isNull())
            QCOMPARE(dir.settings().getString(kRuleKey).value_or(QString()), stored);
    }

    // The saved rule has 90 minutes, one blocked window, two blocked apps and one schedule slot.
    // The log line counts the first three, giving "90 … 1 … 2".
    void saveRuleWritesTextAndLogs() {
        TempDataDir dir;
        TimeLimitRule rule;
        rule.dailyLimitMinutes = 90;
        BlockedWindow w;
        w.startTime = QStringLiteral("21:00");
        w.endTime = QStringLiteral("07:00");
        rule.blockedWindows = {w};
        rule.blockedApps = {QStringLiteral("a.exe"), QStringLiteral("b.exe")};
        rule.schedule.insert(QStringLiteral("x"),
                             ScheduleSlot{QStringLiteral("1"), QStringLiteral("2"), true});
        RUN_CORO([&]() -> QCoro::Task<void> {
            RuleStore store = co_await RuleStore::create(dir.settings());
            CO_VERIFY(co_await store.saveRule(rule));
        });
        // The stored text must equal the rule's own toJson output exactly.
        QCOMPARE(dir.settings().getString(kRuleKey).value_or(QString()).toUtf8(), rule.toJson().toJson());
        QCOMPARE(TestLib::loggedLines(),
                 QStringList{QStringLiteral(
                     "[RuleStore] Đã lưu rule: 90 phút/ngày, 1 khung giờ cấm, 2 app bị chặn.")});

        // A fresh store on the same file (another process, a restart) reads the same rule back.
        SettingsStore again(dir.file(QStringLiteral("settings.json")));
        // A RuleStore built directly on a second SettingsStore, without create, reads the same
        // rule from the file.
        QCOMPARE(RuleStore(again).loadRule(), rule);
    }

    // Before any save the child name is the built-in default. After a save, both this store and a
    // store on a fresh SettingsStore return the new name.
    void childName() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            RuleStore store = co_await RuleStore::create(dir.settings());
            CO_COMPARE(store.loadChildName(), QStringLiteral("Bé"));
            CO_VERIFY(co_await store.saveChildName(QStringLiteral("Minh Anh")));
            CO_COMPARE(store.loadChildName(), QStringLiteral("Minh Anh"));
        });
        SettingsStore again(dir.file(QStringLiteral("settings.json")));
        QCOMPARE(RuleStore(again).loadChildName(), QStringLiteral("Minh Anh"));
    }

    // Each row gives a stored rule, an edit, an app name, whether the edit reports a change, and
    // the expected rule afterwards. Name matching is case-sensitive: X.exe is appended beside
    // x.exe, and removing GAME.exe changes nothing. Adding an app already blocked leaves existing
    // duplicates alone, while removal drops every copy. Adding an allowed app turns kioskMode on,
    // removing the last one turns it off, and removing one of several keeps kiosk as it was.
    void listEdits_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QByteArray>("expected"); // the rule afterwards

        const QByteArray base =
            R"({ "dailyLimitMinutes": 60, "blockedApps": ["game.exe", "x.exe", "game.exe"],
                                     "allowedApps": ["word.exe", "calc.exe"], "kioskMode": true })";
        const QByteArray oneAllowed = R"({ "allowedApps": ["word.exe"], "kioskMode": true })";
        const QByteArray allowedNoKiosk =
            R"({ "allowedApps": ["word.exe", "calc.exe"], "kioskMode": false })";

        QTest::newRow("add blocked") << base << QStringLiteral("addBlockedApp") << QStringLiteral("y.exe")
                                     << true
                                     << QByteArray(
                                            R"({"dailyLimitMinutes":60,"blockedApps":["game.exe","x.exe",)"
                                            R"("game.exe","y.exe"],"allowedApps":["word.exe","calc.exe"],)"
                                            R"("kioskMode":true})");
        QTest::newRow("add blocked present")
            << base << QStringLiteral("addBlockedApp") << QStringLiteral("x.exe") << false << base;
        QTest::newRow("add blocked other case")
            << base << QStringLiteral("addBlockedApp") << QStringLiteral("X.exe") << true
            << QByteArray(R"({"dailyLimitMinutes":60,"blockedApps":["game.exe","x.exe","game.exe","X.exe"],)"
                          R"("allowedApps":["word.exe","calc.exe"],"kioskMode":true})");
        QTest::newRow("remove blocked, every copy")
            << base << QStringLiteral("removeBlockedApp") << QStringLiteral("game.exe") << true
            << QByteArray(
                   R"({"dailyLimitMinutes":60,"blockedApps":["x.exe"],"allowedApps":["word.exe","calc.exe"],)"
                   R"("kioskMode":true})");
        QTest::newRow("remove blocked absent")
            << base << QStringLiteral("removeBlockedApp") << QStringLiteral("GAME.exe") << false << base;
        QTest::newRow("add allowed turns kiosk on")
            << QByteArray("{}") << QStringLiteral("addAllowedApp") << QStringLiteral("word.exe") << true
            << QByteArray(R"({"allowedApps":["word.exe"],"kioskMode":true})");
        QTest::newRow("add allowed appends")
            << allowedNoKiosk << QStringLiteral("addAllowedApp") << QStringLiteral("paint.exe") << true
            << QByteArray(R"({"allowedApps":["word.exe","calc.exe","paint.exe"],"kioskMode":true})");
        QTest::newRow("add allowed present keeps kiosk off")
            << allowedNoKiosk << QStringLiteral("addAllowedApp") << QStringLiteral("calc.exe") << false
            << allowedNoKiosk;
        QTest::newRow("remove last allowed turns kiosk off")
            << oneAllowed << QStringLiteral("removeAllowedApp") << QStringLiteral("word.exe") << true
            << QByteArray(R"({"allowedApps":[],"kioskMode":false})");
        QTest::newRow("remove allowed keeps kiosk on")
            << base << QStringLiteral("removeAllowedApp") << QStringLiteral("word.exe") << true
            << QByteArray(R"({"dailyLimitMinutes":60,"blockedApps":["game.exe","x.exe","game.exe"],)"
                          R"("allowedApps":["calc.exe"],"kioskMode":true})");
        QTest::newRow("remove allowed keeps kiosk off")
            << allowedNoKiosk << QStringLiteral("removeAllowedApp") << QStringLiteral("calc.exe") << true
            << QByteArray(R"({"allowedApps":["word.exe"],"kioskMode":false})");
        QTest::newRow("remove allowed absent") << oneAllowed << QStringLiteral("removeAllowedApp")
                                               << QStringLiteral("calc.exe") << false << oneAllowed;
        // The stored rule does not read, so the edit applies to the default rule. The result is
        // therefore the default with only a.exe blocked, not the stored list.
        QTest::newRow("unreadable stored rule edits the default")
            << QByteArray(R"({"dailyLimitMinutes":"90","blockedApps":["a.exe"]})")
            << QStringLiteral("addBlockedApp") << QStringLiteral("a.exe") << true
            << QByteArray(R"({"blockedApps":["a.exe"]})");
    }
    void listEdits() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, op);
        QFETCH(QString, name);
        QFETCH(bool, changed);
        QFETCH(QByteArray, expected);
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            RuleStore store = co_await RuleStore::create(dir.settings());
            // Written by "another process" after the store was opened: the edit must reload to see it.
            SettingsStore other(dir.file(QStringLiteral("settings.json")));
            // This write happens after the store was opened. It only shows up in the result if the
            // edit reloads first.
            other.setString(kRuleKey, QString::fromUtf8(stored));
            bool result = false;
            if (op == QLatin1String("addBlockedApp"))
                result = co_await store.addBlockedApp(name);
            else if (op == QLatin1String("removeBlockedApp"))
                result = co_await store.removeBlockedApp(name);
            else if (op == QLatin1String("addAllowedApp"))
                result = co_await store.addAllowedApp(name);
            else
                result = co_await store.removeAllowedApp(name);
            CO_COMPARE(result, changed);
            if (changed) {
                // Both sides go through the same serialisation, so formatting differences between
                // the row and the store cannot fail the comparison.
                CO_COMPARE(store.loadRule().toJson().toJson(), canonical(expected));
            } else {
                // Not even rewritten: the stored text keeps its original spacing.
                CO_COMPARE(dir.settings().getString(kRuleKey).value_or(QString()).toUtf8(), stored);
            }
        });
    }
};

QTEST_GUILESS_MAIN(TestRuleStore)
#include "test_rule_store.moc"
