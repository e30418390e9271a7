#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The one homework task a parent can assign. While it is active the child PC stays locked until the parent
// approves it; minutes past its deadline are taken from the day's play time.
struct Homework {
    QString id;                              // creation time in ms, as text
    QString content;                         // the task as the parent wrote it
    QString status = QStringLiteral("none"); // "none", "assigned" or "submitted"; any other text is inactive
    qint64 createdAt = 0;                    // ms since the epoch
    qint64 submittedAt = 0;                  // ms since the epoch, 0 until the child reports it done
    qint64 deadlineAt = 0;                   // ms since the epoch, 0 or less: no deadline

    // The empty homework stands for "no homework".
    static Homework none() { return {}; }

    // "id", "content" and "status" take the text form of any present value; the times take any JSON number,
    // truncated. A present time that is not a number makes it unreadable (nullopt, reason in *error).
    static std::optional<Homework> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toJson() const;

    bool isActive() const;
    bool isSubmitted() const;
    // On the process clock.
    bool isOverdue() const;
    // Whole minutes left, rounded toward minus infinity (one second late is -1); 0 without a deadline.
    qint64 minutesToDeadline() const;

    // The same homework, reported done at `submittedAt`.
    Homework copyWith(qint64 submittedAt) const;

    bool operator==(const Homework&) const = default;
};
