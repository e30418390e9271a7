/*
 * Converts usage lines, history days and whole usage reports to and from JSON. Each fromJson turns
 * a FormatError from the Json and RecordJson readers into nullopt plus a reason. The report reads
 * its lines through RecordJson::readList, so one unreadable line or day fails the whole report. A
 * mistyped permission flag or current application only falls back to false or to no name.
 */
#include "usage_report.h"

#include "json_read.h"
#include "record_json.h"

OrderedJson UsageEntry::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("package"), m_appName},
        {QStringLiteral("appName"), m_appName},
        {QStringLiteral("minutes"), m_minutes},
    });
}

std::optional<UsageEntry> UsageEntry::fromJson(const QJsonObject& json, QString* error) {
    try {
        UsageEntry e;
        const auto package = Json::optString(json, QStringLiteral("package"));
        e.m_appName = Json::optString(json, QStringLiteral("appName")).value_or(package.value_or(QString()));
        e.m_minutes = RecordJson::optIntTruncated(json, QStringLiteral("minutes")).value_or(0);
        return e;
    } catch (const Json::FormatError& err) {
        if (error)
            *error = err.message;
        return std::nullopt;
    }
}

OrderedJson UsageDay::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("label"), m_label},
        {QStringLiteral("minutes"), m_minutes},
    });
}

std::optional<UsageDay> UsageDay::fromJson(const QJsonObject& json, QString* error) {
    try {
        UsageDay d;
        d.m_label = Json::optString(json, QStringLiteral("label")).value_or(QString());
        d.m_minutes = RecordJson::optIntTruncated(json, QStringLiteral("minutes")).value_or(0);
        return d;
    } catch (const Json::FormatError& err) {
        if (error)
            *error = err.message;
        return std::nullopt;
    }
}

UsageReport UsageReport::forChild(const QString& currentApp, const QStringList& seenApps) {
    UsageReport r;
    r.m_hasPermission = true;
    r.m_currentAppName = currentApp;
    // Each seen executable gets a zero-minute line in the given list order; duplicates in seenApps
    // are not merged here.
    for (const QString& name : seenApps)
        r.m_apps.append(UsageEntry(name, 0));
    return r;
}

OrderedJson UsageReport::toJson() const {
    // An absent current application is still written, as an object with an empty package and
    // appName, so currentApp is never omitted.
    const QString current = m_currentAppName.value_or(QString());
    OrderedJson out = OrderedJson::object({
        {QStringLiteral("hasPermission"), m_hasPermission},
        {QStringLiteral("currentApp"),
         OrderedJson::object({{QStringLiteral("package"), current}, {QStringLiteral("appName"), current}})},
        {QStringLiteral("apps"), RecordJson::writeList(m_apps)},
    });
    // Because an empty history is left out, a report without days reads back with an empty list,
    // which equals the original.
    if (!m_history.isEmpty())
        out.insert(QStringLiteral("history"), RecordJson::writeList(m_history));
    return out;
}

std::optional<UsageReport> UsageReport::fromJson(const QJsonObject& json, QString* error) {
    try {
        UsageReport r;
        const QJsonValue permission = json.value(QStringLiteral("hasPermission"));
        // Only a JSON true grants permission; a missing key, null, a string or a number all read
        // as false.
        r.m_hasPermission = permission.isBool() && permission.toBool();
        const QJsonValue current = json.value(QStringLiteral("currentApp"));
        if (current.isObject()) {
            const QJsonValue name = current.toObject().value(QStringLiteral("appName"));
            // A non-string name leaves the name unset rather than failing, and the package key
            // inside currentApp is not read at all.
            if (name.isString())
                r.m_currentAppName = name.toString();
        }
        r.m_apps = RecordJson::readList<UsageEntry>(json, QStringLiteral("apps"));
        r.m_history = RecordJson::readList<UsageDay>(json, QStringLiteral("history"));
        return r;
    } catch (const Json::FormatError& err) {
        if (error)
            *error = err.message;
        return std::nullopt;
    }
}
