#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One application of the child PC with its blocking flags; the key is its executable file name.
class InstalledApp final {
public:
    InstalledApp() = default;
    InstalledApp(const QString& packageName, const QString& appName)
        : m_packageName(packageName), m_appName(appName) {}

    QString packageName() const { return m_packageName; }
    QString appName() const { return m_appName; }
    bool isSystemApp() const { return m_isSystemApp; }
    bool canUninstall() const { return m_canUninstall; }
    bool isBlocked() const { return m_isBlocked; }
    bool isAllowedWhenLocked() const { return m_isAllowedWhenLocked; }
    bool isEffectivelyBlocked() const { return m_isEffectivelyBlocked; }

    void setPackageName(const QString& v) { m_packageName = v; }
    void setAppName(const QString& v) { m_appName = v; }
    void setIsSystemApp(bool v) { m_isSystemApp = v; }
    void setCanUninstall(bool v) { m_canUninstall = v; }
    void setIsBlocked(bool v) { m_isBlocked = v; }
    void setIsAllowedWhenLocked(bool v) { m_isAllowedWhenLocked = v; }
    void setIsEffectivelyBlocked(bool v) { m_isEffectivelyBlocked = v; }

    // A copy with the new allowed-when-locked flag, and the blocking flags replaced where given.
    InstalledApp copyWith(bool isAllowedWhenLocked, std::optional<bool> isBlocked = std::nullopt,
                          std::optional<bool> isEffectivelyBlocked = std::nullopt) const;

    OrderedJson toJson() const;
    // nullopt (and the reason in *error) when "packageName" is missing or a key has the wrong type.
    static std::optional<InstalledApp> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;

private:
    QString m_packageName;
    QString m_appName;
    bool m_isSystemApp = false;
    bool m_canUninstall = false;
    bool m_isBlocked = false;
    bool m_isAllowedWhenLocked = false;
    bool m_isEffectivelyBlocked = false;
};
