/*
 * Reads and writes the homework record and answers status and deadline questions against the
 * process clock. fromJson keeps each default when a key is missing or null, so a partial record
 * still loads; only a present time that is not a number throws and becomes nullopt.
 */
#include "homework.h"

#include "clock.h"
#include "json_read.h"
#include "json_text.h"

namespace {

// Missing and null are treated alike, so for example a null "status" keeps the default "none".
std::optional<QString> textField(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonText::of(v);
}

qint64 floorDiv(qint64 a, qint64 b) {
    // C++ division truncates toward zero, so the quotient is lowered by one when the signs differ
    // and the division is not exact: −1000 / 60000 is 0 and becomes −1.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

std::optional<Homework> Homework::fromJson(const QJsonObject& json, QString* error) {
    try {
        Homework hw;
        if (const auto v = textField(json, QStringLiteral("id")))
            hw.id = *v;
        if (const auto v = textField(json, QStringLiteral("content")))
            hw.content = *v;
        if (const auto v = textField(json, QStringLiteral("status")))
            hw.status = *v;
        if (const auto v = Json::optIntTruncated(json, QStringLiteral("createdAt")))
            hw.createdAt = *v;
        if (const auto v = Json::optIntTruncated(json, QStringLiteral("submittedAt")))
            hw.submittedAt = *v;
        if (const auto v = Json::optIntTruncated(json, QStringLiteral("deadlineAt")))
            hw.deadlineAt = *v;
        return hw;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

OrderedJson Homework::toJson() const {
    return OrderedJson::object({{QStringLiteral("id"), id},
                                {QStringLiteral("content"), content},
                                {QStringLiteral("status"), status},
                                {QStringLiteral("createdAt"), createdAt},
                                {QStringLiteral("submittedAt"), submittedAt},
                                {QStringLiteral("deadlineAt"), deadlineAt}});
}

bool Homework::isActive() const {
    return status == QLatin1String("assigned") || status == QLatin1String("submitted");
}

bool Homework::isSubmitted() const {
    return status == QLatin1String("submitted");
}

bool Homework::isOverdue() const {
    // A deadline of 0 or less never makes it overdue, and a deadline exactly at the current time
    // is not yet overdue.
    return isActive() && deadlineAt > 0 && deadlineAt < Clock::current().nowMs();
}

qint64 Homework::minutesToDeadline() const {
    if (deadlineAt <= 0)
        return 0;
    // With a deadline 90 s ahead this gives 1; one second past the deadline gives −1.
    return floorDiv(deadlineAt - Clock::current().nowMs(), 60000);
}

Homework Homework::copyWith(qint64 submittedAt) const {
    Homework next = *this;
    // The status becomes "submitted" whatever it was before, even "none".
    next.status = QStringLiteral("submitted");
    next.submittedAt = submittedAt;
    return next;
}
