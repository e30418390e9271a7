#pragma once

#include "ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The child PC's lock state and today's minutes, as the child serves it and the parent reads it.
class DeviceStatus final {
public:
    DeviceStatus() = default;

    QString deviceName() const { return m_deviceName; }
    QString childName() const { return m_childName; }
    bool isLocked() const { return m_isLocked; }
    int dailyLimitMinutes() const { return m_dailyLimitMinutes; }
    int usedTodayMinutes() const { return m_usedTodayMinutes; }
    int rewardMinutes() const { return m_rewardMinutes; }
    int penaltyMinutes() const { return m_penaltyMinutes; }
    QString activeApp() const { return m_activeApp; }
    QStringList installedApps() const { return m_installedApps; }
    QDateTime lastSyncAt() const { return m_lastSyncAt; }
    QString lockReasonText() const { return m_lockReasonText; }

    void setDeviceName(const QString& v) { m_deviceName = v; }
    void setChildName(const QString& v) { m_childName = v; }
    void setIsLocked(bool v) { m_isLocked = v; }
    void setDailyLimitMinutes(int v) { m_dailyLimitMinutes = v; }
    void setUsedTodayMinutes(int v) { m_usedTodayMinutes = v; }
    void setRewardMinutes(int v) { m_rewardMinutes = v; }
    void setPenaltyMinutes(int v) { m_penaltyMinutes = v; }
    void setActiveApp(const QString& v) { m_activeApp = v; }
    void setInstalledApps(const QStringList& v) { m_installedApps = v; }
    void setLastSyncAt(const QDateTime& v) { m_lastSyncAt = v; }
    void setLockReasonText(const QString& v) { m_lockReasonText = v; }

    // The minutes the child may use today: limit + reward − penalty, kept within 0 … 100000.
    int effectiveLimitMinutes() const;

    OrderedJson toJson() const;
    // nullopt (and the reason in *error) when a required key is missing or a key has the wrong type.
    static std::optional<DeviceStatus> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const DeviceStatus&, const DeviceStatus&) = default;

private:
    QString m_deviceName;
    QString m_childName;
    bool m_isLocked = false;
    int m_dailyLimitMinutes = 0;
    int m_usedTodayMinutes = 0;
    int m_rewardMinutes = 0;
    int m_penaltyMinutes = 0;
    QString m_activeApp;
    QStringList m_installedApps;
    QDateTime m_lastSyncAt;
    QString m_lockReasonText;
};
