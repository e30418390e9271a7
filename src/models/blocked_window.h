#pragma once

#include "ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A daily time window of the rule: a forbidden period, or in the allow-windows mode one of the only
// permitted periods. Times are "HH:MM" in 24-hour local time and may cross midnight.
struct BlockedWindow {
    QString label = QStringLiteral("Khung giờ");
    // 1 = Monday … 7 = Sunday, no repeats, in the order they were given; empty means every day.
    QList<int> weekdays;
    QString startTime;
    QString endTime;

    // "startTime" and "endTime" are required; "label" and "weekdays" fall back to their defaults when missing
    // or null. A present key of the wrong type (or a weekday that is not an integer) makes it unreadable.
    // The time texts themselves are not checked here (see hasReadableTimes).
    static std::optional<BlockedWindow> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toJson() const;

    // Whether the window covers the minute of t (seconds ignored). On a day that is not listed, only the
    // after-midnight tail of a listed previous day's window can be active. The end minute is inside for a
    // window within one day and outside for one that crosses midnight.
    // A window whose times do not read (see hasReadableTimes) is never active; an evaluation that must not
    // silently ignore such a window checks hasReadableTimes first.
    bool isActiveAt(const QDateTime& t) const;

    bool hasReadableTimes() const;
    // "07:30" → 450. Two decimal integers separated by one ":", nothing else; nullopt otherwise.
    static std::optional<int> minutesOfDay(const QString& text);

    bool operator==(const BlockedWindow&) const = default;
};
