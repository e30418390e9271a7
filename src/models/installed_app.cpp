/*
 * Holds one installed application's flags, serialises all of them, and reads them back with only
 * the package name required. copyWith gives a copy with the lock-related flags changed.
 */
#include "installed_app.h"

#include "json_read.h"

// isAllowedWhenLocked is always replaced; the other two flags keep their current values when
// passed nullopt.
InstalledApp InstalledApp::copyWith(bool isAllowedWhenLocked, std::optional<bool> isBlocked,
                                    std::optional<bool> isEffectivelyBlocked) const {
    InstalledApp copy = *this;
    copy.m_isAllowedWhenLocked = isAllowedWhenLocked;
    copy.m_isBlocked = isBlocked.value_or(m_isBlocked);
    copy.m_isEffectivelyBlocked = isEffectivelyBlocked.value_or(m_isEffectivelyBlocked);
    return copy;
}

OrderedJson InstalledApp::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("packageName"), m_packageName},
        {QStringLiteral("appName"), m_appName},
        {QStringLiteral("isSystemApp"), m_isSystemApp},
        {QStringLiteral("canUninstall"), m_canUninstall},
        {QStringLiteral("isBlocked"), m_isBlocked},
        {QStringLiteral("isAllowedWhenLocked"), m_isAllowedWhenLocked},
        {QStringLiteral("isEffectivelyBlocked"), m_isEffectivelyBlocked},
    });
}

std::optional<InstalledApp> InstalledApp::fromJson(const QJsonObject& json, QString* error) {
    try {
        InstalledApp a;
        a.m_packageName = Json::requireString(json, QStringLiteral("packageName"));
        // A missing appName falls back to the package name, which is required just above.
        a.m_appName = Json::optString(json, QStringLiteral("appName")).value_or(a.m_packageName);
        // Each flag defaults to false when missing; a present value of another type makes the
        // record unreadable.
        a.m_isSystemApp = Json::optBool(json, QStringLiteral("isSystemApp")).value_or(false);
        a.m_canUninstall = Json::optBool(json, QStringLiteral("canUninstall")).value_or(false);
        a.m_isBlocked = Json::optBool(json, QStringLiteral("isBlocked")).value_or(false);
        a.m_isAllowedWhenLocked = Json::optBool(json, QStringLiteral("isAllowedWhenLocked")).value_or(false);
        a.m_isEffectivelyBlocked =
            Json::optBool(json, QStringLiteral("isEffectivelyBlocked")).value_or(false);
        return a;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}
