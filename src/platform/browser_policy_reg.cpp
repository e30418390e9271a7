/*
 * Builds the .reg texts for the browsers' URL policies. allowedHosts filters a policy's sites into
 * a host list without repeats. allowText turns hosts into a block-everything list plus allow
 * entries for Chrome, Edge and Firefox, and removalText deletes those same keys. Both texts start
 * with the same header, and every value passes through escaped inside valueLine.
 */
#include "browser_policy_reg.h"

namespace {

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");

// A line break inside a value would end the value line and let the rest of the host be read as registry
// instructions, with the rights of an elevated import.
bool writable(const QString& host) {
    // Rejects control characters, which include CR, LF and tab, and the Unicode line and paragraph
    // separators.
    for (const QChar c : host) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QString escaped(QString data) {
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // before a quote would itself be doubled. For example, a"b becomes a\"b.
    data.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    data.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return data;
}

// Writes one numbered string value: valueLine(3, "example.org") gives "3"="example.org" followed
// by a line feed.
QString valueLine(int name, const QString& data) {
    return QLatin1Char('"') + QString::number(name) + QLatin1String("\"=\"") + escaped(data) +
           QLatin1String("\"\n");
}

} // namespace

QStringList BrowserPolicyReg::allowedHosts(const BrowserPolicy& policy) {
    QStringList hosts;
    if (!policy.enabled)
        return hosts;
    for (const BrowserSite& site : policy.sites) {
        const QString h = site.host();
        if (!h.isEmpty() && writable(h) && !hosts.contains(h))
            hosts.append(h);
    }
    return hosts;
}

QString BrowserPolicyReg::removalText() {
    QString text = kHeader;
    for (const char* key : {kChromeKey, kEdgeKey}) {
        const QString k = QString::fromLatin1(key);
        text += QLatin1String("[-") + k + QLatin1String("\\URLBlocklist]\n");
        text += QLatin1String("[-") + k + QLatin1String("\\URLAllowlist]\n");
    }
    text += QLatin1String("[-") + QString::fromLatin1(kFirefoxFilterKey) + QLatin1String("]\n");
    return text;
}

QString BrowserPolicyReg::allowText(const QStringList& requested) {
    QStringList hosts;
    for (const QString& h : requested) {
        if (writable(h))
            hosts.append(h);
    }
    QString text = kHeader;
    for (const char* key : {kChromeKey, kEdgeKey}) {
        const QString k = QString::fromLatin1(key);
        text += QLatin1String("[-") + k + QLatin1String("\\URLBlocklist]\n");
        // The Chrome and Edge block list holds a single wildcard entry under value name 1.
        text += QLatin1Char('[') + k + QLatin1String("\\URLBlocklist]\n");
        text += valueLine(1, QStringLiteral("*"));
        text += QLatin1Char('\n');
        text += QLatin1String("[-") + k + QLatin1String("\\URLAllowlist]\n");
        text += QLatin1Char('[') + k + QLatin1String("\\URLAllowlist]\n");
        // Each host takes two consecutive value names. With hosts a.com and b.com, the allow list
        // gets 1=a.com, 2=*.a.com, 3=b.com and 4=*.b.com.
        for (int i = 0; i < hosts.size(); ++i) {
            text += valueLine(2 * i + 1, hosts[i]);
            text += valueLine(2 * i + 2, QLatin1String("*.") + hosts[i]);
        }
        text += QLatin1Char('\n');
    }
    const QString firefox = QString::fromLatin1(kFirefoxFilterKey);
    text += QLatin1String("[-") + firefox + QLatin1String("]\n");
    text += QLatin1Char('[') + firefox + QLatin1String("]\n");
    // Firefox blocks every URL through <all_urls> and lists the permitted hosts under Exceptions
    // as match patterns for each host and its sub-domains.
    text += QLatin1Char('[') + firefox + QLatin1String("\\Block]\n");
    text += valueLine(1, QStringLiteral("<all_urls>"));
    text += QLatin1Char('[') + firefox + QLatin1String("\\Exceptions]\n");
    for (int i = 0; i < hosts.size(); ++i) {
        text += valueLine(2 * i + 1, QLatin1String("*://") + hosts[i] + QLatin1String("/*"));
        text += valueLine(2 * i + 2, QLatin1String("*://*.") + hosts[i] + QLatin1String("/*"));
    }
    text += QLatin1Char('\n');
    return text;
}
