#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The lesson records of the content server; the cached form is the same JSON. Numbers with a fraction are
// cut to whole numbers when read. A missing "id", a list key holding something other than a list or a list
// element that is not an object makes a document unreadable. Written JSON has every key, absent optional
// values as null.

// A topic or school subject.
class Subject final {
public:
    int id() const { return m_id; }
    QString name() const { return m_name; }
    // An emoji shown beside the name.
    QString icon() const { return m_icon; }

    OrderedJson toJson() const;
    static std::optional<Subject> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const Subject&, const Subject&) = default;

private:
    int m_id = 0;
    QString m_name;
    QString m_icon = QStringLiteral("📚");
};

// A grade or age group.
class LessonLevel final {
public:
    int id() const { return m_id; }
    QString name() const { return m_name; }

    OrderedJson toJson() const;
    static std::optional<LessonLevel> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const LessonLevel&, const LessonLevel&) = default;

private:
    int m_id = 0;
    QString m_name;
};

// One entry of the catalog.
class LessonSummary final {
public:
    int id() const { return m_id; }
    std::optional<int> subjectId() const { return m_subjectId; }
    std::optional<int> levelId() const { return m_levelId; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    // Minutes of play credited for finishing the lesson.
    int rewardMinutes() const { return m_rewardMinutes; }
    // The content version; a cached detail is current only when its version equals this one.
    int version() const { return m_version; }
    int itemCount() const { return m_itemCount; }

    OrderedJson toJson() const;
    static std::optional<LessonSummary> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const LessonSummary&, const LessonSummary&) = default;

private:
    int m_id = 0;
    std::optional<int> m_subjectId;
    std::optional<int> m_levelId;
    QString m_title;
    QString m_description;
    int m_rewardMinutes = 0;
    int m_version = 1;
    int m_itemCount = 0;
};

// One step of a lesson: a text, a picture, a sound or a quiz question.
class LessonItem final {
public:
    // "text", "image", "audio" or "quiz"; any other kind is shown as nothing.
    QString kind() const { return m_kind; }
    // The text; the caption of a picture or sound; the question of a quiz.
    QString content() const { return m_content; }
    std::optional<QString> mediaUrl() const { return m_mediaUrl; }
    // A quiz's choices, each read in its text form.
    std::optional<QStringList> options() const { return m_options; }
    // A quiz's correct choice, compared for exact equality with the chosen option.
    std::optional<QString> answer() const { return m_answer; }

    OrderedJson toJson() const;
    static std::optional<LessonItem> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const LessonItem&, const LessonItem&) = default;

private:
    QString m_kind = QStringLiteral("text");
    QString m_content;
    std::optional<QString> m_mediaUrl;
    std::optional<QStringList> m_options;
    std::optional<QString> m_answer;
};

// One lesson's content, its items in the order of presentation.
class LessonDetail final {
public:
    int id() const { return m_id; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    int rewardMinutes() const { return m_rewardMinutes; }
    int version() const { return m_version; }
    QList<LessonItem> items() const { return m_items; }

    OrderedJson toJson() const;
    static std::optional<LessonDetail> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const LessonDetail&, const LessonDetail&) = default;

private:
    int m_id = 0;
    QString m_title;
    QString m_description;
    int m_rewardMinutes = 0;
    int m_version = 1;
    QList<LessonItem> m_items;
};

// The content server's list of subjects, levels and lessons.
class LessonCatalog final {
public:
    QList<Subject> subjects() const { return m_subjects; }
    QList<LessonLevel> levels() const { return m_levels; }
    QList<LessonSummary> lessons() const { return m_lessons; }

    OrderedJson toJson() const;
    static std::optional<LessonCatalog> fromJson(const QJsonObject& json, QString* error = nullptr);
    friend bool operator==(const LessonCatalog&, const LessonCatalog&) = default;

private:
    QList<Subject> m_subjects;
    QList<LessonLevel> m_levels;
    QList<LessonSummary> m_lessons;
};
