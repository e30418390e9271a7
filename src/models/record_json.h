#pragma once

#include "json_read.h"
#include "ordered_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Reading and writing helpers shared by the records the program exchanges and stores. The readers throw
// Json::FormatError like the core ones do; every fromJson catches it and answers a failure value.
namespace RecordJson {

// Missing or null → nullopt. Any number has its fraction cut off; another type, or a value that does not fit
// an int, throws.
std::optional<int> optIntTruncated(const QJsonObject& o, const QString& key);
// Like optIntTruncated, but missing or null throws.
int requireIntTruncated(const QJsonObject& o, const QString& key);
// A whole number that fits an int; missing, null, a fraction or another type throws.
int requireInt(const QJsonObject& o, const QString& key);

// ISO 8601 date-time text: "2026-03-05T18:07:09.123" (also with a space instead of "T", without seconds or
// fraction, a date alone, the basic form without separators), optionally followed by "Z" or an offset such
// as "+07:00". A zone gives a UTC time, no zone a local time. Digits beyond milliseconds are dropped.
std::optional<QDateTime> parseDateTime(const QString& text);
// The extended form with milliseconds: a local time as "2026-03-05T18:07:09.123", any other time in UTC
// with "Z" appended.
QString formatDateTime(const QDateTime& dt);
// A required date-time text; missing, another type or unparsable text throws.
QDateTime requireDateTime(const QJsonObject& o, const QString& key);
// Missing or null → nullopt; otherwise like requireDateTime.
std::optional<QDateTime> optDateTime(const QJsonObject& o, const QString& key);

// The text form of any JSON value: texts as they are, whole numbers without a fraction, other numbers in
// their shortest form, true/false, "null", and arrays and objects as compact JSON.
QString textForm(const QJsonValue& v);

// Reads every element of an optional list key with T::fromJson(object, &error). Missing or null is an empty
// list; a key that is not a list, an element that is not an object or an unreadable element throws.
template <typename T> QList<T> readList(const QJsonObject& json, const QString& key) {
    QList<T> out;
    const auto arr = Json::optArray(json, key);
    if (!arr)
        return out;
    out.reserve(arr->size());
    for (const QJsonValue& e : *arr) {
        if (!e.isObject())
            throw Json::FormatError{QStringLiteral("\"%1\" phải là mảng đối tượng").arg(key)};
        QString why;
        auto item = T::fromJson(e.toObject(), &why);
        if (!item)
            throw Json::FormatError{why};
        out.append(std::move(*item));
    }
    return out;
}

// An array of the records' JSON, in list order.
template <typename T> OrderedJson writeList(const QList<T>& items) {
    OrderedJson::Array out;
    out.reserve(static_cast<size_t>(items.size()));
    for (const T& item : items)
        out.push_back(item.toJson());
    return OrderedJson(std::move(out));
}

} // namespace RecordJson
