#pragma once

#include "blocked_window.h"
#include "ordered_json.h"
#include "schedule_slot.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The child's whole usage policy as the parent set it. The same JSON is stored on the child and carried over
// the LAN API and the cloud relay.
struct TimeLimitRule {
    int dailyLimitMinutes = 120;
    // Carried through untouched: the parent's screens give these entries their meaning, not the child agent.
    QMap<QString, ScheduleSlot> schedule;
    QList<BlockedWindow> blockedWindows;
    QStringList blockedApps;
    QStringList allowedApps;
    bool kioskMode = false;
    bool allowWindowsMode = false;
    bool windowsEnabled = true;

    // The fields copyWith may replace; `schedule` is deliberately not among them. Every member has an
    // initializer so that callers can name only the fields they change.
    struct Changes {
        std::optional<int> dailyLimitMinutes = std::nullopt;
        std::optional<QList<BlockedWindow>> blockedWindows = std::nullopt;
        std::optional<QStringList> blockedApps = std::nullopt;
        std::optional<QStringList> allowedApps = std::nullopt;
        std::optional<bool> kioskMode = std::nullopt;
        std::optional<bool> allowWindowsMode = std::nullopt;
        std::optional<bool> windowsEnabled = std::nullopt;
    };

    static TimeLimitRule defaultRule() { return {}; }

    // Missing or null keys take their defaults. Any present key of the wrong type, anywhere in the document
    // (a text limit, a fractional number, a window without "startTime", a slot without "isAllowed" …), makes
    // the whole rule unreadable: nullopt, with the reason in *error.
    static std::optional<TimeLimitRule> fromJson(const QJsonObject& json, QString* error = nullptr);
    // Keys in the fixed order peers and the stored text rely on.
    OrderedJson toJson() const;

    // rule.copyWith({.dailyLimitMinutes = 90, .kioskMode = true})
    TimeLimitRule copyWith(const Changes& changes) const;

    bool operator==(const TimeLimitRule&) const = default;
};
