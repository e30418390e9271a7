#pragma once

#include "installed_app.h"

#include <QJsonObject>
#include <QList>
#include <optional>

// The parent's reading of the "GET /apps/detailed" reply; only the application list is kept.
class DetailedAppsResult final {
public:
    DetailedAppsResult() = default;
    explicit DetailedAppsResult(const QList<InstalledApp>& apps) : m_apps(apps) {}

    QList<InstalledApp> apps() const { return m_apps; }

    // nullopt when "apps" is not a list of readable applications, or when "deviceLocked",
    // "useAllowedWhenLocked" or "allowedAppCount" is present with another type than boolean, boolean,
    // integer.
    static std::optional<DetailedAppsResult> fromJson(const QJsonObject& json, QString* error = nullptr);

private:
    QList<InstalledApp> m_apps;
};
