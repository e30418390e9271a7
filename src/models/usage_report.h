#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One application line of the usage report.
class UsageEntry final {
public:
    UsageEntry() = default;
    UsageEntry(const QString& appName, int minutes) : m_appName(appName), m_minutes(minutes) {}

    QString appName() const { return m_appName; }
    int minutes() const { return m_minutes; }

    // {"package", "appName", "minutes"}: the child knows an application only by its executable name, so the
    // name fills both keys.
    OrderedJson toJson() const;
    // The name is "appName", else "package", else ""; "minutes" is any number, truncated, 0 when absent.
    static std::optional<UsageEntry> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const UsageEntry&, const UsageEntry&) = default;

private:
    QString m_appName;
    int m_minutes = 0;
};

// One day of the usage history as the parent shows it.
class UsageDay final {
public:
    UsageDay() = default;
    UsageDay(const QString& label, int minutes) : m_label(label), m_minutes(minutes) {}

    QString label() const { return m_label; }
    int minutes() const { return m_minutes; }

    OrderedJson toJson() const;
    static std::optional<UsageDay> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const UsageDay&, const UsageDay&) = default;

private:
    QString m_label;
    int m_minutes = 0;
};

// The reply of "GET /usage/report": the foreground application and the applications seen since start.
class UsageReport final {
public:
    UsageReport() = default;

    // What the child serves: permission granted, the foreground executable ("" when there is no foreground
    // window) and one zero-minute line per executable seen, in the order first seen.
    static UsageReport forChild(const QString& currentApp, const QStringList& seenApps);

    bool hasPermission() const { return m_hasPermission; }
    std::optional<QString> currentAppName() const { return m_currentAppName; }
    QList<UsageEntry> apps() const { return m_apps; }
    QList<UsageDay> history() const { return m_history; }

    void setHasPermission(bool v) { m_hasPermission = v; }
    void setCurrentAppName(const std::optional<QString>& v) { m_currentAppName = v; }
    void setApps(const QList<UsageEntry>& v) { m_apps = v; }
    void setHistory(const QList<UsageDay>& v) { m_history = v; }

    // "hasPermission", "currentApp", "apps" and, only when there is one, "history".
    OrderedJson toJson() const;
    // nullopt when "apps" or "history" is not a list of readable objects.
    static std::optional<UsageReport> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const UsageReport&, const UsageReport&) = default;

private:
    bool m_hasPermission = false;
    std::optional<QString> m_currentAppName;
    QList<UsageEntry> m_apps;
    QList<UsageDay> m_history;
};
