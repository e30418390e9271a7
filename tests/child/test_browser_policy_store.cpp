/*
 * Checks that BrowserPolicyStore reads any missing or malformed stored policy as a default
 * BrowserPolicy. It also checks that a saved policy comes back both from the same store and from a
 * store on a freshly opened settings file.
 */
#include "browser_policy_store.h"
#include "coro_test.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {
const QString kPolicyKey = QStringLiteral("morvantel_browser_policy");
}

class TestBrowserPolicyStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a raw value for the policy key. A null string means the key is never written,
    // unlike the empty string, which is written.
    void unreadableIsDefault_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("absent") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("not json") << QStringLiteral("{\"enabled\":tru");
        QTest::newRow("sites not a list") << QStringLiteral(R"({"enabled":true,"sites":"a.vn"})");
        QTest::newRow("site not an object") << QStringLiteral(R"({"enabled":true,"sites":[1]})");
    }
    void unreadableIsDefault() {
        QFETCH(QString, stored);
        TempDataDir dir;
        if (!stored.isNull())
            dir.settings().setString(kPolicyKey, stored);
        RUN_CORO([&]() -> QCoro::Task<void> {
            BrowserPolicyStore store = co_await BrowserPolicyStore::create(dir.settings());
            CO_COMPARE(store.load(), BrowserPolicy{});
        });
    }

    void roundTrip() {
        TempDataDir dir;
        BrowserPolicy policy;
        policy.enabled = true;
        policy.sites = {BrowserSite{QStringLiteral("Khan"), QStringLiteral("khanacademy.org")},
                        BrowserSite{QStringLiteral("Từ điển"), QStringLiteral("https://tratu.vn/x")}};
        RUN_CORO([&]() -> QCoro::Task<void> {
            BrowserPolicyStore store = co_await BrowserPolicyStore::create(dir.settings());
            CO_VERIFY(co_await store.save(policy));
            CO_COMPARE(store.load(), policy);
        });
        // The raw setting must equal the policy's own JSON serialisation, so the on-disk format is
        // set by BrowserPolicy and not by the store.
        QCOMPARE(dir.settings().getString(kPolicyKey).value_or(QString()).toUtf8(), policy.toJson().toJson());
        // A second SettingsStore on the same file shows the value reached disk, not just the first
        // store's memory; this store is built directly instead of through create.
        SettingsStore again(dir.file(QStringLiteral("settings.json")));
        QCOMPARE(BrowserPolicyStore(again).load(), policy);
    }
};

QTEST_GUILESS_MAIN(TestBrowserPolicyStore)
#include "test_browser_policy_store.moc"
