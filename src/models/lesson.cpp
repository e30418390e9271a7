/*
 * Converts the content server's lesson records to and from JSON. Each fromJson runs its body
 * inside readRecord, so a format error thrown by any helper ends the whole read with nullopt and
 * its message. Text keys fall back to defaults instead. LessonDetail and LessonCatalog read their
 * nested records through RecordJson::readList, so one bad element discards the whole parent
 * record. Every toJson writes every key, and optional values become JSON null.
 */
#include "lesson.h"

#include "json_read.h"
#include "record_json.h"

#include <QJsonArray>

namespace {
// An unset value becomes JSON null rather than leaving the key out, which keeps the written key
// set fixed.
OrderedJson optionalText(const std::optional<QString>& v) {
    return v ? OrderedJson(*v) : OrderedJson();
}
OrderedJson optionalInt(const std::optional<int>& v) {
    return v ? OrderedJson(*v) : OrderedJson();
}

// Runs a reader and turns a format error into nullopt with its message.
template <typename T, typename Read> std::optional<T> readRecord(QString* error, Read read) {
    try {
        // The lambda returns a plain record, which converts to optional<T>. This is why T must be
        // named explicitly at each call.
        return read();
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

// When Json::optString finds no value, the fallback is used, which is an empty string unless the
// caller passes one.
QString text(const QJsonObject& json, const QString& key, const QString& fallback = QString()) {
    return Json::optString(json, key).value_or(fallback);
}
} // namespace

OrderedJson Subject::toJson() const {
    return OrderedJson::object(
        {{QStringLiteral("id"), m_id}, {QStringLiteral("name"), m_name}, {QStringLiteral("icon"), m_icon}});
}

std::optional<Subject> Subject::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<Subject>(error, [&json] {
        Subject s;
        // The id is required and truncated: 7.9 reads as 7, and a missing or null id throws.
        s.m_id = RecordJson::requireIntTruncated(json, QStringLiteral("id"));
        s.m_name = text(json, QStringLiteral("name"));
        // The member's own default is passed as the fallback, so a document without "icon" keeps
        // the default icon.
        s.m_icon = text(json, QStringLiteral("icon"), s.m_icon);
        return s;
    });
}

OrderedJson LessonLevel::toJson() const {
    return OrderedJson::object({{QStringLiteral("id"), m_id}, {QStringLiteral("name"), m_name}});
}

std::optional<LessonLevel> LessonLevel::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<LessonLevel>(error, [&json] {
        LessonLevel l;
        l.m_id = RecordJson::requireIntTruncated(json, QStringLiteral("id"));
        l.m_name = text(json, QStringLiteral("name"));
        return l;
    });
}

OrderedJson LessonSummary::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("id"), m_id},
        {QStringLiteral("subjectId"), optionalInt(m_subjectId)},
        {QStringLiteral("levelId"), optionalInt(m_levelId)},
        {QStringLiteral("title"), m_title},
        {QStringLiteral("description"), m_description},
        {QStringLiteral("rewardMinutes"), m_rewardMinutes},
        {QStringLiteral("version"), m_version},
        {QStringLiteral("itemCount"), m_itemCount},
    });
}

std::optional<LessonSummary> LessonSummary::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<LessonSummary>(error, [&json] {
        LessonSummary s;
        s.m_id = RecordJson::requireIntTruncated(json, QStringLiteral("id"));
        // An absent or null subject or level stays nullopt, and toJson writes it back as null.
        s.m_subjectId = RecordJson::optIntTruncated(json, QStringLiteral("subjectId"));
        s.m_levelId = RecordJson::optIntTruncated(json, QStringLiteral("levelId"));
        s.m_title = text(json, QStringLiteral("title"));
        s.m_description = text(json, QStringLiteral("description"));
        s.m_rewardMinutes = RecordJson::optIntTruncated(json, QStringLiteral("rewardMinutes")).value_or(0);
        // A missing version reads as 1, the same as the member default, so a summary without one
        // compares equal to a fresh summary.
        s.m_version = RecordJson::optIntTruncated(json, QStringLiteral("version")).value_or(1);
        s.m_itemCount = RecordJson::optIntTruncated(json, QStringLiteral("itemCount")).value_or(0);
        return s;
    });
}

OrderedJson LessonItem::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("kind"), m_kind},
        {QStringLiteral("content"), m_content},
        {QStringLiteral("mediaUrl"), optionalText(m_mediaUrl)},
        {QStringLiteral("options"), m_options ? OrderedJson(*m_options) : OrderedJson()},
        {QStringLiteral("answer"), optionalText(m_answer)},
    });
}

std::optional<LessonItem> LessonItem::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<LessonItem>(error, [&json] {
        LessonItem item;
        // A missing kind keeps the default "text".
        item.m_kind = text(json, QStringLiteral("kind"), item.m_kind);
        item.m_content = text(json, QStringLiteral("content"));
        item.m_mediaUrl = Json::optString(json, QStringLiteral("mediaUrl"));
        // Each option is stored in its text form, so [1, true, "x"] becomes "1", "true", "x". A
        // numeric choice can therefore match a string answer. Without an array the options stay
        // nullopt, which is distinct from an empty list.
        if (const auto options = Json::optArray(json, QStringLiteral("options"))) {
            QStringList list;
            for (const QJsonValue& v : *options)
                list.append(RecordJson::textForm(v));
            item.m_options = list;
        }
        // The answer stays a raw string and is not converted to text form like the options.
        item.m_answer = Json::optString(json, QStringLiteral("answer"));
        return item;
    });
}

OrderedJson LessonDetail::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("id"), m_id},
        {QStringLiteral("title"), m_title},
        {QStringLiteral("description"), m_description},
        {QStringLiteral("rewardMinutes"), m_rewardMinutes},
        {QStringLiteral("version"), m_version},
        {QStringLiteral("items"), RecordJson::writeList(m_items)},
    });
}

std::optional<LessonDetail> LessonDetail::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<LessonDetail>(error, [&json] {
        LessonDetail d;
        d.m_id = RecordJson::requireIntTruncated(json, QStringLiteral("id"));
        d.m_title = text(json, QStringLiteral("title"));
        d.m_description = text(json, QStringLiteral("description"));
        d.m_rewardMinutes = RecordJson::optIntTruncated(json, QStringLiteral("rewardMinutes")).value_or(0);
        d.m_version = RecordJson::optIntTruncated(json, QStringLiteral("version")).value_or(1);
        // Items keep their document order, which is the order they are presented in.
        d.m_items = RecordJson::readList<LessonItem>(json, QStringLiteral("items"));
        return d;
    });
}

OrderedJson LessonCatalog::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("subjects"), RecordJson::writeList(m_subjects)},
        {QStringLiteral("levels"), RecordJson::writeList(m_levels)},
        {QStringLiteral("lessons"), RecordJson::writeList(m_lessons)},
    });
}

// The three lists are read in turn; if any one fails, the whole catalog is discarded.
std::optional<LessonCatalog> LessonCatalog::fromJson(const QJsonObject& json, QString* error) {
    return readRecord<LessonCatalog>(error, [&json] {
        LessonCatalog c;
        c.m_subjects = RecordJson::readList<Subject>(json, QStringLiteral("subjects"));
        c.m_levels = RecordJson::readList<LessonLevel>(json, QStringLiteral("levels"));
        c.m_lessons = RecordJson::readList<LessonSummary>(json, QStringLiteral("lessons"));
        return c;
    });
}
