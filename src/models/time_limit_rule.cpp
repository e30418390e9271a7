/*
 * Reads, writes and partly replaces a child's usage rule. fromJson starts from the struct defaults
 * and overwrites each key that is present. It hands slots and windows to their own fromJson, and
 * turns their failures into a FormatError that says where they occurred. The single catch converts
 * any such error into nullopt and a reason. toJson writes all eight keys. copyWith copies the rule
 * and replaces only the fields that a Changes value sets.
 */
#include "time_limit_rule.h"

#include "json_read.h"

#include <QJsonArray>
#include <limits>

std::optional<TimeLimitRule> TimeLimitRule::fromJson(const QJsonObject& json, QString* error) {
    try {
        TimeLimitRule rule;
        // The value from optInt is range-checked before the cast, so 3000000000 (above 2147483647)
        // is refused instead of being narrowed.
        if (const auto limit = Json::optInt(json, QStringLiteral("dailyLimitMinutes"))) {
            if (*limit < std::numeric_limits<int>::min() || *limit > std::numeric_limits<int>::max())
                throw Json::FormatError{QStringLiteral("\"dailyLimitMinutes\" quá lớn")};
            rule.dailyLimitMinutes = static_cast<int>(*limit);
        }
        if (const auto schedule = Json::optObject(json, QStringLiteral("schedule"))) {
            // Each entry's key becomes the map key; because QMap keeps its keys sorted, the slots
            // are held in key order, not document order.
            for (auto it = schedule->begin(); it != schedule->end(); ++it) {
                if (!it.value().isObject())
                    throw Json::FormatError{
                        QStringLiteral("\"schedule\".\"%1\" phải là đối tượng").arg(it.key())};
                QString why;
                const auto slot = ScheduleSlot::fromJson(it.value().toObject(), &why);
                if (!slot)
                    throw Json::FormatError{QStringLiteral("\"schedule\".\"%1\": %2").arg(it.key(), why)};
                rule.schedule.insert(it.key(), *slot);
            }
        }
        if (const auto windows = Json::optArray(json, QStringLiteral("blockedWindows"))) {
            for (const QJsonValue& v : *windows) {
                if (!v.isObject())
                    throw Json::FormatError{QStringLiteral("\"blockedWindows\" phải là mảng đối tượng")};
                QString why;
                const auto window = BlockedWindow::fromJson(v.toObject(), &why);
                if (!window)
                    throw Json::FormatError{QStringLiteral("\"blockedWindows\": ") + why};
                // Windows are appended in array order, and one bad element abandons the whole rule
                // rather than being skipped.
                rule.blockedWindows.append(*window);
            }
        }
        // An absent key leaves the initializer's value in place; for example, windowsEnabled stays
        // true.
        if (const auto apps = Json::optStringList(json, QStringLiteral("blockedApps")))
            rule.blockedApps = *apps;
        if (const auto apps = Json::optStringList(json, QStringLiteral("allowedApps")))
            rule.allowedApps = *apps;
        if (const auto v = Json::optBool(json, QStringLiteral("kioskMode")))
            rule.kioskMode = *v;
        if (const auto v = Json::optBool(json, QStringLiteral("allowWindowsMode")))
            rule.allowWindowsMode = *v;
        if (const auto v = Json::optBool(json, QStringLiteral("windowsEnabled")))
            rule.windowsEnabled = *v;
        return rule;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

OrderedJson TimeLimitRule::toJson() const {
    // Slots are written in the map's key order, the same order fromJson stored them in.
    OrderedJson slots = OrderedJson::object();
    for (auto it = schedule.cbegin(); it != schedule.cend(); ++it)
        slots.insert(it.key(), it.value().toJson());
    OrderedJson::Array windows;
    windows.reserve(static_cast<size_t>(blockedWindows.size()));
    for (const BlockedWindow& w : blockedWindows)
        windows.push_back(w.toJson());
    return OrderedJson::object({{QStringLiteral("dailyLimitMinutes"), dailyLimitMinutes},
                                {QStringLiteral("schedule"), std::move(slots)},
                                {QStringLiteral("blockedWindows"), OrderedJson::array(std::move(windows))},
                                {QStringLiteral("blockedApps"), OrderedJson(blockedApps)},
                                {QStringLiteral("allowedApps"), OrderedJson(allowedApps)},
                                {QStringLiteral("kioskMode"), kioskMode},
                                {QStringLiteral("allowWindowsMode"), allowWindowsMode},
                                {QStringLiteral("windowsEnabled"), windowsEnabled}});
}

TimeLimitRule TimeLimitRule::copyWith(const Changes& changes) const {
    // schedule is never replaced here, so it always carries over from this rule; every other field
    // changes only when its matching optional is set.
    TimeLimitRule next = *this;
    if (changes.dailyLimitMinutes)
        next.dailyLimitMinutes = *changes.dailyLimitMinutes;
    if (changes.blockedWindows)
        next.blockedWindows = *changes.blockedWindows;
    if (changes.blockedApps)
        next.blockedApps = *changes.blockedApps;
    if (changes.allowedApps)
        next.allowedApps = *changes.allowedApps;
    if (changes.kioskMode)
        next.kioskMode = *changes.kioskMode;
    if (changes.allowWindowsMode)
        next.allowWindowsMode = *changes.allowWindowsMode;
    if (changes.windowsEnabled)
        next.windowsEnabled = *changes.windowsEnabled;
    return next;
}
