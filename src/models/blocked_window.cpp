/*
 * Reads and writes one daily time window and decides whether a moment falls inside it. fromJson
 * uses Json helpers that throw FormatError, and a single catch turns any such error into nullopt
 * with the message. The time texts are parsed only when isActiveAt or hasReadableTimes call
 * minutesOfDay, so a record with unparsable times still loads.
 */
#include "blocked_window.h"

#include "json_read.h"

#include <QJsonArray>
#include <limits>

namespace {

// Only ASCII digits are accepted, so a leading sign such as "+5" or "-5" is rejected even though
// toInt would take it. toInt still fails on overflow, as with "99999999999".
std::optional<int> readDecimal(QStringView part) {
    if (part.isEmpty())
        return std::nullopt;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int v = part.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<BlockedWindow> BlockedWindow::fromJson(const QJsonObject& json, QString* error) {
    try {
        BlockedWindow w;
        if (const auto label = Json::optString(json, QStringLiteral("label")))
            w.label = *label;
        if (const auto days = Json::optArray(json, QStringLiteral("weekdays"))) {
            for (const QJsonValue& d : *days) {
                const auto day = Json::asInt(d);
                // An element that is not an integer, or that lies outside the int range, rejects
                // the whole record. Values are not limited to 1…7: a 9 is kept but never equals a
                // dayOfWeek().
                if (!day || *day < std::numeric_limits<int>::min() || *day > std::numeric_limits<int>::max())
                    throw Json::FormatError{QStringLiteral("\"weekdays\" phải là mảng số nguyên")};
                // Repeats are dropped and first-seen order is kept, e.g. [3, 1, 3] becomes [3, 1].
                if (!w.weekdays.contains(static_cast<int>(*day)))
                    w.weekdays.append(static_cast<int>(*day));
            }
        }
        w.startTime = Json::requireString(json, QStringLiteral("startTime"));
        w.endTime = Json::requireString(json, QStringLiteral("endTime"));
        return w;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

OrderedJson BlockedWindow::toJson() const {
    OrderedJson::Array days;
    days.reserve(static_cast<size_t>(weekdays.size()));
    for (const int d : weekdays)
        days.emplace_back(d);
    return OrderedJson::object({{QStringLiteral("label"), label},
                                {QStringLiteral("weekdays"), OrderedJson::array(std::move(days))},
                                {QStringLiteral("startTime"), startTime},
                                {QStringLiteral("endTime"), endTime}});
}

std::optional<int> BlockedWindow::minutesOfDay(const QString& text) {
    // Splits at the first colon. "07:30" gives 7·60 + 30 = 450, and "7:30:00" fails because
    // "30:00" contains a colon. Hours are not limited to 0–23, so "24:00" gives 1440.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const auto hours = readDecimal(QStringView(text).left(colon));
    const auto minutes = readDecimal(QStringView(text).mid(colon + 1));
    // The 100000 cap keeps hours·60 + minutes within int, at most 6,100,000.
    if (!hours || !minutes || *hours > 100000 || *minutes > 100000)
        return std::nullopt;
    return *hours * 60 + *minutes;
}

bool BlockedWindow::hasReadableTimes() const {
    return minutesOfDay(startTime).has_value() && minutesOfDay(endTime).has_value();
}

bool BlockedWindow::isActiveAt(const QDateTime& t) const {
    const auto start = minutesOfDay(startTime);
    const auto end = minutesOfDay(endTime);
    if (!start || !end || !t.isValid())
        return false;
    const QTime time = t.time();
    // Minute of the day, 0…1439; seconds are dropped.
    const int now = time.hour() * 60 + time.minute();
    // dayOfWeek() counts 1 = Monday … 7 = Sunday, the same numbering as weekdays.
    const int today = t.date().dayOfWeek();

    if (!weekdays.isEmpty() && !weekdays.contains(today)) {
        if (*start <= *end)
            return false;
        // Only the part after midnight of a window that began on a listed day reaches into today.
        const int previous = today == 1 ? 7 : today - 1;
        if (!weekdays.contains(previous))
            return false;
        // The tail ends before the end minute, e.g. for 22:00–06:00 it is active at 05:59 and not
        // at 06:00.
        return now < *end;
    }
    // Both ends count for a same-day window: 08:00–09:00 is active at 09:00 (540). When start
    // equals end, only that one minute is active.
    if (*start <= *end)
        return *start <= now && now <= *end;
    // For 22:00 (1320) to 06:00 (360), 23:00 (1380) and 05:59 (359) are active. On a listed day
    // this after-midnight part is active even when the previous day is not listed.
    return now >= *start || now < *end;
}
