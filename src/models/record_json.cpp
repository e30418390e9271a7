/*
 * Shared JSON readers for the model records: integer readers that either truncate fractions or
 * demand whole numbers within the int range, an ISO 8601 date-time parser and formatter, and a
 * text form for any JSON value. Each reader reports a bad value by throwing Json::FormatError with
 * a message naming the key. Each model's fromJson catches that error and turns it into nullopt.
 */
#include "record_json.h"

#include "json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {
[[noreturn]] void fail(const QString& key, const QString& expected) {
    throw Json::FormatError{QStringLiteral("\"%1\" phải là %2").arg(key, expected)};
}

// A missing key (undefined) and an explicit null both count as absent.
bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// NaN fails both comparisons, so it is rejected together with the infinities.
bool fitsInt(double d) {
    return std::isfinite(d) && d >= static_cast<double>(std::numeric_limits<int>::min()) &&
           d <= static_cast<double>(std::numeric_limits<int>::max());
}

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");
} // namespace

// For example, 12.9 gives 12, -0.5 gives 0, a string "12" throws, and 3e9 throws because it is out
// of range.
std::optional<int> RecordJson::optIntTruncated(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        fail(key, QStringLiteral("số"));
    const double d = std::trunc(v.toDouble());
    if (!fitsInt(d))
        fail(key, QStringLiteral("số trong phạm vi cho phép"));
    return static_cast<int>(d);
}

int RecordJson::requireIntTruncated(const QJsonObject& o, const QString& key) {
    const auto v = optIntTruncated(o, key);
    if (!v)
        fail(key, QStringLiteral("số"));
    return *v;
}

// Json::requireInt gives a 64-bit value, so an integer beyond the int range is rejected here
// instead of being narrowed.
int RecordJson::requireInt(const QJsonObject& o, const QString& key) {
    const qint64 v = Json::requireInt(o, key);
    if (!fitsInt(static_cast<double>(v)))
        fail(key, QStringLiteral("số nguyên trong phạm vi cho phép"));
    return static_cast<int>(v);
}

std::optional<QDateTime> RecordJson::parseDateTime(const QString& text) {
    // Accepts both the basic and the extended forms: dashes and colons optional, T or a space
    // before the time, minutes and seconds optional, a fraction after '.' or ',', and a zone of Z
    // or ±hh[:mm]. Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone,
    // 9 the sign, and 10 and 11 the offset.
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{4})-?([0-9][0-9])-?([0-9][0-9])"
                       "(?:[T ]([0-9][0-9])(?::?([0-9][0-9])(?::?([0-9][0-9])(?:[.,]([0-9]+))?)?)?( ?[zZ]| "
                       "?([-+])([0-9][0-9])(?::?([0-9][0-9]))?)?)?\\z"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&m](int group) {
        // A group that did not match reads as 0, so a date with no time means midnight.
        return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt();
    };

    const QDate date(num(1), num(2), num(3));
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (!m.captured(7).isEmpty())
        ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(num(4), num(5), num(6), ms);
    if (!time.isValid())
        return std::nullopt;

    // Without a zone the value is local time.
    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    QDateTime utc(date, time, Qt::UTC);
    if (!m.captured(9).isEmpty()) {
        const int hours = num(10);
        const int minutes = num(11);
        // Nothing else checks the offset's range, so hour and minute bounds are enforced here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For "+02:00" the offset is 7200 seconds; subtracting it turns 10:00 into 08:00 UTC.
        const int offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        utc = utc.addSecs(-offset);
    }
    if (!utc.isValid())
        return std::nullopt;
    return utc;
}

QString RecordJson::formatDateTime(const QDateTime& dt) {
    if (!dt.isValid())
        return QString();
    // Local times stay as they are without a suffix so that they parse back as local; every other
    // spec is converted to UTC and marked with Z.
    if (dt.timeSpec() == Qt::LocalTime)
        return dt.toString(kDateTimeFormat);
    return dt.toUTC().toString(kDateTimeFormat) + QLatin1Char('Z');
}

QDateTime RecordJson::requireDateTime(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        fail(key, QStringLiteral("ngày giờ ISO 8601"));
    const auto dt = parseDateTime(v.toString());
    if (!dt)
        fail(key, QStringLiteral("ngày giờ ISO 8601"));
    return *dt;
}

// Only a missing or null key is optional. A present value must be a parsable string or this
// throws.
std::optional<QDateTime> RecordJson::optDateTime(const QJsonObject& o, const QString& key) {
    if (absent(o.value(key)))
        return std::nullopt;
    return requireDateTime(o, key);
}

// Unlike JsonText::of, null and undefined give "null" rather than an empty string, so such an
// element never matches readIdList's decimal pattern.
QString RecordJson::textForm(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}
