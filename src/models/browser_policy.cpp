/*
 * Converts the web-filter policy to and from JSON. fromJson reads the two flags leniently and
 * delegates each element of "sites" to BrowserSite::fromJson; toJson writes all three keys in a
 * fixed order.
 */
#include "browser_policy.h"

#include <QJsonArray>

namespace {
// Only a JSON boolean true counts; a string "true" or the number 1 leaves the flag off.
bool isTrue(const QJsonValue& v) {
    return v.isBool() && v.toBool();
}
} // namespace

std::optional<BrowserPolicy> BrowserPolicy::fromJson(const QJsonObject& json, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<BrowserPolicy> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    BrowserPolicy policy;
    policy.enabled = isTrue(json.value(QStringLiteral("enabled")));
    policy.blockOtherBrowsers = isTrue(json.value(QStringLiteral("blockOtherBrowsers")));
    const QJsonValue sites = json.value(QStringLiteral("sites"));
    // A missing or null "sites" gives a valid policy with no sites and the flags already read.
    if (sites.isUndefined() || sites.isNull())
        return policy;
    if (!sites.isArray())
        return fail(QStringLiteral("\"sites\" phải là mảng"));
    // The first bad element makes the whole policy unreadable; sites read before it are discarded.
    for (const QJsonValue& v : sites.toArray()) {
        if (!v.isObject())
            return fail(QStringLiteral("\"sites\" phải là mảng đối tượng"));
        QString why;
        const auto site = BrowserSite::fromJson(v.toObject(), &why);
        if (!site)
            return fail(why);
        policy.sites.append(*site);
    }
    return policy;
}

OrderedJson BrowserPolicy::toJson() const {
    OrderedJson::Array list;
    list.reserve(static_cast<size_t>(sites.size()));
    for (const BrowserSite& s : sites)
        list.push_back(s.toJson());
    // "sites" is always written, even when empty, so an input without it comes back with "sites":
    // [].
    return OrderedJson::object({{QStringLiteral("enabled"), enabled},
                                {QStringLiteral("blockOtherBrowsers"), blockOtherBrowsers},
                                {QStringLiteral("sites"), OrderedJson::array(std::move(list))}});
}
