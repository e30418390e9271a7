/*
 * Implements strict JSON field readers that separate an absent value (missing or null, which gives
 * nullopt) from a wrong type (which throws FormatError with a message naming the key). The require
 * variants build on the opt ones and turn nullopt into the same error. Integer reading goes
 * through asInt, which accepts only finite whole numbers within 2^53, so the cast to qint64 is
 * exact. parseObject is the exception: it reports through an out-parameter instead of throwing.
 */
#include "json_read.h"

#include <QJsonDocument>
#include <cmath>

namespace {
// Builds the message from the key and the expected kind: key "limit" with "số nguyên" gives
// "limit" phải là số nguyên.
[[noreturn]] void fail(const QString& key, const char* expected) {
    throw Json::FormatError{QStringLiteral("\"%1\" phải là %2").arg(key, QString::fromUtf8(expected))};
}
// Null is treated like a missing key, so {"a": null} and {} read the same.
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }
} // namespace

std::optional<qint64> Json::asInt(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Up to 2^53 every integer is exact as a double. 1.5, NaN and 1e300 therefore all give
    // nullopt, while 4.0 gives 4.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<qint64> Json::optInt(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    // A present value that asInt rejects, such as 2.5 or "3", throws instead of reading as absent.
    const auto i = asInt(v);
    if (!i)
        fail(key, "số nguyên");
    return i;
}

std::optional<qint64> Json::optIntTruncated(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    // Finiteness is checked first because the truncation of infinity stays infinite. The range
    // check runs after truncation: 7.9 gives 7 and -7.9 gives -7.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        fail(key, "số");
    const double d = std::trunc(v.toDouble());
    if (std::fabs(d) > 9007199254740992.0)
        fail(key, "số");
    return static_cast<qint64>(d);
}

std::optional<double> Json::optNumber(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        fail(key, "số");
    return v.toDouble();
}

std::optional<QString> Json::optString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        fail(key, "chuỗi");
    return v.toString();
}

std::optional<bool> Json::optBool(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isBool())
        fail(key, "true/false");
    return v.toBool();
}

std::optional<QJsonArray> Json::optArray(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isArray())
        fail(key, "mảng");
    return v.toArray();
}

std::optional<QJsonObject> Json::optObject(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isObject())
        fail(key, "đối tượng");
    return v.toObject();
}

std::optional<QStringList> Json::optStringList(const QJsonObject& o, const QString& key) {
    // An element of any other type fails the whole list, so ["a", 1] throws. The error names the
    // list's key, not the index.
    const auto arr = optArray(o, key);
    if (!arr)
        return std::nullopt;
    QStringList out;
    out.reserve(arr->size());
    for (const QJsonValue& e : *arr) {
        if (!e.isString())
            fail(key, "mảng chuỗi");
        out.append(e.toString());
    }
    return out;
}

// A present non-integer already throws inside optInt. This check covers a missing or null key, and
// both cases give the same message.
qint64 Json::requireInt(const QJsonObject& o, const QString& key) {
    const auto v = optInt(o, key);
    if (!v)
        fail(key, "số nguyên");
    return *v;
}

QString Json::requireString(const QJsonObject& o, const QString& key) {
    const auto v = optString(o, key);
    if (!v)
        fail(key, "chuỗi");
    return *v;
}

bool Json::requireBool(const QJsonObject& o, const QString& key) {
    const auto v = optBool(o, key);
    if (!v)
        fail(key, "true/false");
    return *v;
}

// Unlike the readers above, this never throws: failure comes back as nullopt, with the reason in
// *error when error is not null.
std::optional<QJsonObject> Json::parseObject(const QByteArray& text, QString* error) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) {
        if (error)
            *error = err.errorString();
        return std::nullopt;
    }
    // Valid JSON whose top level is an array or a scalar, such as [1,2], is refused here.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("không phải đối tượng JSON");
        return std::nullopt;
    }
    return doc.object();
}
