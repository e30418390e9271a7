/*
 * Table-driven checks of BrowserSite and BrowserPolicy. They cover host normalisation of a site
 * URL, reading one site from JSON, and reading, writing and re-reading a whole policy. Each _data
 * method supplies rows that the slot with the same base name fetches by column name. Policy rows
 * give the exact compact text toJson must produce, which fixes both the key order and the defaults
 * written.
 */
#include "browser_policy.h"
#include "json_read.h"

#include <QtTest>

class TestBrowserPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void host_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("bare host") << QStringLiteral("khanacademy.org") << QStringLiteral("khanacademy.org");
        QTest::newRow("scheme, www, case, path")
            << QStringLiteral("https://www.YouTube.com/kids?x=1") << QStringLiteral("youtube.com");
        QTest::newRow("surrounding spaces")
            << QStringLiteral("  http://Vnexpress.net  ") << QStringLiteral("vnexpress.net");
        QTest::newRow("other sub-domain kept")
            << QStringLiteral("https://hoc.olm.vn/lop-3") << QStringLiteral("hoc.olm.vn");
        QTest::newRow("www without scheme") << QStringLiteral("www.abc.com/x/y") << QStringLiteral("abc.com");
        QTest::newRow("upper-case WWW") << QStringLiteral("HTTPS://WWW.ABC.COM") << QStringLiteral("abc.com");
        QTest::newRow("www only inside") << QStringLiteral("wwwx.com") << QStringLiteral("wwwx.com");
        QTest::newRow("port kept") << QStringLiteral("http://a.b:8080/x") << QStringLiteral("a.b:8080");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("scheme only") << QStringLiteral("https://") << QString();
        QTest::newRow("path only") << QStringLiteral("https:///path") << QString();
        QTest::newRow("www and slash") << QStringLiteral("https://www./") << QString();
    }
    void host() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        // The title "t" has no effect on the host.
        QCOMPARE((BrowserSite{QStringLiteral("t"), url}.host()), host);
    }

    // Title and url are trimmed. A blank, missing or null title falls back to the url.
    void siteReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::newRow("both") << QByteArray(R"({"title":" Học Toán ","url":" a.vn/x/y "})")
                              << QStringLiteral("Học Toán") << QStringLiteral("a.vn/x/y");
        QTest::newRow("blank title") << QByteArray(R"({"title":"  ","url":" a.vn "})")
                                     << QStringLiteral("a.vn") << QStringLiteral("a.vn");
        QTest::newRow("no title") << QByteArray(R"({"url":"b.vn"})") << QStringLiteral("b.vn")
                                  << QStringLiteral("b.vn");
        QTest::newRow("null title") << QByteArray(R"({"title":null,"url":"c.vn"})") << QStringLiteral("c.vn")
                                    << QStringLiteral("c.vn");
        QTest::newRow("nothing") << QByteArray("{}") << QString() << QString();
        QTest::newRow("title only") << QByteArray(R"({"title":"x"})") << QStringLiteral("x") << QString();
    }
    void siteReading() {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, url);
        // Every row is a valid JSON object, so dereferencing the parse result holds. fromJson
        // accepts every row, even "{}".
        const auto site = BrowserSite::fromJson(*Json::parseObject(json));
        QVERIFY(site);
        QCOMPARE(site->title, title);
        QCOMPARE(site->url, url);
    }

    void policyReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty") << QByteArray("{}") << true
                               << QByteArray(R"({"enabled":false,"blockOtherBrowsers":false,"sites":[]})");
        QTest::newRow("full")
            << QByteArray(R"({"sites":[{"url":"a.vn","title":"A"},{"url":"b.vn/z"}],)"
                          R"("blockOtherBrowsers":true,"enabled":true})")
            << true
            << QByteArray(R"({"enabled":true,"blockOtherBrowsers":true,)"
                          R"("sites":[{"title":"A","url":"a.vn"},{"title":"b.vn/z","url":"b.vn/z"}]})");
        // Only a JSON true counts as true, so "true" and 1 become false. A null sites value
        // becomes an empty list.
        QTest::newRow("only true counts")
            << QByteArray(R"({"enabled":"true","blockOtherBrowsers":1,"sites":null})") << true
            << QByteArray(R"({"enabled":false,"blockOtherBrowsers":false,"sites":[]})");
        // A sites value of the wrong type, or a site that is not an object, rejects the whole
        // policy and fills the error.
        QTest::newRow("sites not a list")
            << QByteArray(R"({"enabled":true,"sites":{"url":"a.vn"}})") << false << QByteArray();
        QTest::newRow("site not an object")
            << QByteArray(R"({"enabled":true,"sites":["a.vn"]})") << false << QByteArray();
    }
    void policyReading() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QByteArray, written);
        QString error;
        const auto policy = BrowserPolicy::fromJson(*Json::parseObject(json), &error);
        QCOMPARE(policy.has_value(), readable);
        if (readable) {
            // The compact output orders keys as enabled, blockOtherBrowsers, sites, with title
            // before url inside each site. Reading that output back must give an equal policy.
            QCOMPARE(policy->toJson().toJson(), written);
            QCOMPARE(BrowserPolicy::fromJson(policy->toJson().toQtObject()), policy);
        } else {
            QVERIFY(!error.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestBrowserPolicy)
#include "test_browser_policy.moc"
