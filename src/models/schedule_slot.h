#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One entry of the parent's day plan. The child agent does not interpret it; it only has to survive storage
// and the round trip through the API unchanged.
struct ScheduleSlot {
    QString startTime;
    QString endTime;
    bool isAllowed = false;

    // All three keys are required; a missing or wrongly typed one makes the slot unreadable.
    static std::optional<ScheduleSlot> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toJson() const;

    bool operator==(const ScheduleSlot&) const = default;
};
