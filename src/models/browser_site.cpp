/*
 * Reads and writes one allowed site and derives from its url the bare host used to match it.
 */
#include "browser_site.h"

#include "json_text.h"

std::optional<BrowserSite> BrowserSite::fromJson(const QJsonObject& json, QString*) {
    BrowserSite site;
    site.url = JsonText::of(json.value(QStringLiteral("url"))).trimmed();
    const QString title = JsonText::of(json.value(QStringLiteral("title"))).trimmed();
    // The title is trimmed first, so a title of only spaces also falls back to the url.
    site.title = title.isEmpty() ? site.url : title;
    return site;
}

OrderedJson BrowserSite::toJson() const {
    return OrderedJson::object({{QStringLiteral("title"), title}, {QStringLiteral("url"), url}});
}

QString BrowserSite::host() const {
    QString h = url.trimmed();
    const qsizetype scheme = h.indexOf(QLatin1String("://"));
    // Everything up to and including the first "://" is dropped.
    if (scheme >= 0)
        h = h.mid(scheme + 3);
    const qsizetype slash = h.indexOf(QLatin1Char('/'));
    // The path is cut at the first "/". A port stays in the result, e.g. "site.com:8080/x" gives
    // "site.com:8080".
    if (slash >= 0)
        h.truncate(slash);
    // Lower-cased before the prefix test, so that "WWW.Site.com" and "www.site.com" name the same site.
    h = h.toLower();
    if (h.startsWith(QLatin1String("www.")))
        h = h.mid(4);
    return h;
}
