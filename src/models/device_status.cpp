/*
 * Holds the child PC's status record, serialises it with keys in a fixed order, and reads it back
 * with required and optional keys. effectiveLimitMinutes is the only derived value.
 */
#include "device_status.h"

#include "json_read.h"
#include "record_json.h"

#include <algorithm>

int DeviceStatus::effectiveLimitMinutes() const {
    // Widened to 64 bits before adding so that large int values cannot overflow; e.g. 60 + 30 −
    // 100 = −10 is clamped to 0.
    const qint64 total = qint64(m_dailyLimitMinutes) + m_rewardMinutes - m_penaltyMinutes;
    return static_cast<int>(std::clamp<qint64>(total, 0, 100000));
}

OrderedJson DeviceStatus::toJson() const {
    // Every field is written, including empty texts and the empty list.
    return OrderedJson::object({
        {QStringLiteral("deviceName"), m_deviceName},
        {QStringLiteral("childName"), m_childName},
        {QStringLiteral("isLocked"), m_isLocked},
        {QStringLiteral("dailyLimitMinutes"), m_dailyLimitMinutes},
        {QStringLiteral("usedTodayMinutes"), m_usedTodayMinutes},
        {QStringLiteral("rewardMinutes"), m_rewardMinutes},
        {QStringLiteral("penaltyMinutes"), m_penaltyMinutes},
        {QStringLiteral("activeApp"), m_activeApp},
        {QStringLiteral("installedApps"), m_installedApps},
        {QStringLiteral("lastSyncAt"), RecordJson::formatDateTime(m_lastSyncAt)},
        {QStringLiteral("lockReasonText"), m_lockReasonText},
    });
}

std::optional<DeviceStatus> DeviceStatus::fromJson(const QJsonObject& json, QString* error) {
    try {
        DeviceStatus s;
        s.m_deviceName = Json::requireString(json, QStringLiteral("deviceName"));
        s.m_childName = Json::requireString(json, QStringLiteral("childName"));
        s.m_isLocked = Json::requireBool(json, QStringLiteral("isLocked"));
        // Both minute counts are required.
        s.m_dailyLimitMinutes = RecordJson::requireInt(json, QStringLiteral("dailyLimitMinutes"));
        s.m_usedTodayMinutes = RecordJson::requireInt(json, QStringLiteral("usedTodayMinutes"));
        // Reward and penalty may be missing, in which case they become 0, and fractional numbers
        // are truncated.
        s.m_rewardMinutes = RecordJson::optIntTruncated(json, QStringLiteral("rewardMinutes")).value_or(0);
        s.m_penaltyMinutes = RecordJson::optIntTruncated(json, QStringLiteral("penaltyMinutes")).value_or(0);
        s.m_activeApp = Json::optString(json, QStringLiteral("activeApp")).value_or(QString());
        s.m_installedApps =
            Json::optStringList(json, QStringLiteral("installedApps")).value_or(QStringList());
        // lastSyncAt is required, and toJson writes it through the matching RecordJson formatter.
        s.m_lastSyncAt = RecordJson::requireDateTime(json, QStringLiteral("lastSyncAt"));
        s.m_lockReasonText = Json::optString(json, QStringLiteral("lockReasonText")).value_or(QString());
        return s;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}
