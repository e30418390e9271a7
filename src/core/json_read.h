#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Strict readers for records that must refuse a document with a wrongly typed key. They throw
// Json::FormatError; a record's fromJson catches it and reports the failure as a value, so the exception
// never leaves the module that reads.
namespace Json {

struct FormatError {
    QString message;
};

// Missing or null → nullopt; present with another type → FormatError.
std::optional<qint64> optInt(const QJsonObject& o, const QString& key);   // a number with a fraction fails
std::optional<qint64> optIntTruncated(const QJsonObject& o, const QString& key); // fraction cut off
std::optional<double> optNumber(const QJsonObject& o, const QString& key);
std::optional<QString> optString(const QJsonObject& o, const QString& key);
std::optional<bool> optBool(const QJsonObject& o, const QString& key);
std::optional<QJsonArray> optArray(const QJsonObject& o, const QString& key);
std::optional<QJsonObject> optObject(const QJsonObject& o, const QString& key);
std::optional<QStringList> optStringList(const QJsonObject& o, const QString& key); // every element a text

// Missing, null or wrong type → FormatError.
qint64 requireInt(const QJsonObject& o, const QString& key);
QString requireString(const QJsonObject& o, const QString& key);
bool requireBool(const QJsonObject& o, const QString& key);

// A JSON number that is a whole number (no fraction), as an integer.
std::optional<qint64> asInt(const QJsonValue& v);

// Parses text into an object. nullopt (and the parser's message in *error) when it is not a JSON object.
std::optional<QJsonObject> parseObject(const QByteArray& text, QString* error = nullptr);

} // namespace Json
