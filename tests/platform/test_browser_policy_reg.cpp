/*
 * Tests the Windows .reg text that BrowserPolicyReg builds to restrict Chrome, Edge and Firefox to
 * an allow list. allowedHosts first reduces a BrowserPolicy's site URLs to a deduplicated list of
 * bare lower-case hosts, and allowText then renders those hosts as registry keys; removalText only
 * deletes the keys. The tests pin exact bytes: CRLF appears only in the two header lines and every
 * key line ends in a bare LF. They also check that quotes, backslashes and line breaks in a host
 * cannot add keys of their own.
 */
#include "browser_policy_reg.h"

#include <QtTest>

namespace {

// Each URL fills both BrowserSite fields; nothing here tells the two apart.
BrowserPolicy policyOf(bool enabled, const QStringList& urls) {
    BrowserPolicy p;
    p.enabled = enabled;
    for (const QString& u : urls)
        p.sites.append(BrowserSite{u, u});
    return p;
}

} // namespace

class TestBrowserPolicyReg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Removal deletes all five policy keys with "[-" lines and writes no values.
    void removalTextIsExact() {
        const QByteArray expected =
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist]\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLAllowlist]\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLBlocklist]\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLAllowlist]\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter]\n";
        QCOMPARE(BrowserPolicyReg::removalText().toUtf8(), expected);
    }

    void allowTextForTwoSitesIsExact() {
        const BrowserPolicy policy = policyOf(
            true, {QStringLiteral("khanacademy.org"), QStringLiteral("https://www.YouTube.com/kids")});
        const QStringList hosts = BrowserPolicyReg::allowedHosts(policy);
        QCOMPARE(hosts, (QStringList{QStringLiteral("khanacademy.org"), QStringLiteral("youtube.com")}));

        const QByteArray expected =
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist]\n"
            "\"1\"=\"*\"\n"
            "\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLAllowlist]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome\\URLAllowlist]\n"
            "\"1\"=\"khanacademy.org\"\n"
            "\"2\"=\"*.khanacademy.org\"\n"
            "\"3\"=\"youtube.com\"\n"
            "\"4\"=\"*.youtube.com\"\n"
            "\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLBlocklist]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLBlocklist]\n"
            "\"1\"=\"*\"\n"
            "\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLAllowlist]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge\\URLAllowlist]\n"
            "\"1\"=\"khanacademy.org\"\n"
            "\"2\"=\"*.khanacademy.org\"\n"
            "\"3\"=\"youtube.com\"\n"
            "\"4\"=\"*.youtube.com\"\n"
            "\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter]\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter\\Block]\n"
            "\"1\"=\"<all_urls>\"\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter\\Exceptions]\n"
            "\"1\"=\"*://khanacademy.org/*\"\n"
            "\"2\"=\"*://*.khanacademy.org/*\"\n"
            "\"3\"=\"*://youtube.com/*\"\n"
            "\"4\"=\"*://*.youtube.com/*\"\n"
            "\n";
        QCOMPARE(BrowserPolicyReg::allowText(hosts).toUtf8(), expected);
    }

    void allowedHosts_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("disabled") << false << QStringList{QStringLiteral("a.vn")} << QStringList{};
        QTest::newRow("no sites") << true << QStringList{} << QStringList{};
        QTest::newRow("same host twice") << true
                                         << QStringList{QStringLiteral("https://a.vn/1"),
                                                        QStringLiteral("b.vn"), QStringLiteral("www.A.vn/2")}
                                         << QStringList{QStringLiteral("a.vn"), QStringLiteral("b.vn")};
        QTest::newRow("empty hosts dropped")
            << true << QStringList{QStringLiteral("https://"), QString(), QStringLiteral("c.vn")}
            << QStringList{QStringLiteral("c.vn")};
        QTest::newRow("line break dropped")
            << true
            << QStringList{QStringLiteral("a.vn\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]"), QStringLiteral("d.vn")}
            << QStringList{QStringLiteral("d.vn")};
    }
    void allowedHosts() {
        QFETCH(bool, enabled);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, hosts);
        QCOMPARE(BrowserPolicyReg::allowedHosts(policyOf(enabled, urls)), hosts);
    }

    // Quotes and backslashes are escaped, so a"b\c is written as a\"b\\c. The host carrying CR LF
    // is dropped entirely, so e.vn takes entries 3 and 4. A CRLF count of 2 shows only the header
    // uses CRLF.
    void valuesCannotBreakOutOfTheirLine() {
        const QString text = BrowserPolicyReg::allowText(
            {QStringLiteral("a\"b\\c"), QStringLiteral("x.vn\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil]"),
             QStringLiteral("e.vn")});
        QVERIFY(text.contains(QStringLiteral("\"1\"=\"a\\\"b\\\\c\"\n")));
        QVERIFY(text.contains(QStringLiteral("\"2\"=\"*.a\\\"b\\\\c\"\n")));
        QVERIFY(text.contains(QStringLiteral("\"3\"=\"e.vn\"\n")));
        QVERIFY(text.contains(QStringLiteral("\"4\"=\"*://*.e.vn/*\"\n")));
        QVERIFY(!text.contains(QStringLiteral("Evil")));
        QCOMPARE(text.count(QStringLiteral("\r\n")), 2);
    }

    // With no hosts, the allow keys are recreated empty while the "*" blocklists remain, so an
    // empty list blocks every site rather than lifting the policy.
    void noHostsStillBlocksEverything() {
        const QString text = BrowserPolicyReg::allowText({});
        QVERIFY(text.contains(QStringLiteral("\\URLAllowlist]\n\n")));
        QVERIFY(text.endsWith(QStringLiteral("\\Exceptions]\n\n")));
    }
};

QTEST_GUILESS_MAIN(TestBrowserPolicyReg)
#include "test_browser_policy_reg.moc"
