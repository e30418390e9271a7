/*
 * Converts one schedule slot to and from JSON. fromJson reads all three keys with the throwing
 * Json readers and turns any FormatError into nullopt.
 */
#include "schedule_slot.h"

#include "json_read.h"

std::optional<ScheduleSlot> ScheduleSlot::fromJson(const QJsonObject& json, QString* error) {
    try {
        ScheduleSlot slot;
        slot.startTime = Json::requireString(json, QStringLiteral("startTime"));
        slot.endTime = Json::requireString(json, QStringLiteral("endTime"));
        slot.isAllowed = Json::requireBool(json, QStringLiteral("isAllowed"));
        return slot;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

OrderedJson ScheduleSlot::toJson() const {
    // Keys are written in the same order fromJson reads them, so a stored slot comes back equal.
    return OrderedJson::object({{QStringLiteral("startTime"), startTime},
                                {QStringLiteral("endTime"), endTime},
                                {QStringLiteral("isAllowed"), isAllowed}});
}
