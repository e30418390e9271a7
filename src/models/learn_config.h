#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <optional>

// The parent's settings for lessons on one child PC: whether finished lessons earn play minutes, how many,
// in which hours, for which levels and subjects, and how lessons are handed out. The same JSON travels on the
// wire and sits in the child's settings store.
class LearnConfig final {
public:
    LearnConfig() = default;

    bool enabled() const { return m_enabled; }
    // When set, every lesson earns this many minutes instead of its own reward.
    std::optional<int> rewardMinutesOverride() const { return m_rewardMinutesOverride; }
    // 0 means no daily maximum.
    int maxRewardedLessonsPerDay() const { return m_maxRewardedLessonsPerDay; }
    int learnStartHour() const { return m_learnStartHour; }
    // Exclusive.
    int learnEndHour() const { return m_learnEndHour; }
    // Empty means every level / every subject.
    QList<int> allowedLevelIds() const { return m_allowedLevelIds; }
    QList<int> allowedSubjectIds() const { return m_allowedSubjectIds; }
    bool childPicksLesson() const { return m_childPicksLesson; }
    bool shuffleQuestions() const { return m_shuffleQuestions; }

    void setEnabled(bool v) { m_enabled = v; }
    void setRewardMinutesOverride(std::optional<int> v) { m_rewardMinutesOverride = v; }
    void setMaxRewardedLessonsPerDay(int v) { m_maxRewardedLessonsPerDay = v; }
    void setLearnStartHour(int v) { m_learnStartHour = v; }
    void setLearnEndHour(int v) { m_learnEndHour = v; }
    void setAllowedLevelIds(const QList<int>& v) { m_allowedLevelIds = v; }
    void setAllowedSubjectIds(const QList<int>& v) { m_allowedSubjectIds = v; }
    void setChildPicksLesson(bool v) { m_childPicksLesson = v; }
    void setShuffleQuestions(bool v) { m_shuffleQuestions = v; }

    // Whether the local hour on the process clock lies in [start, end). A window whose start is not before
    // its end is switched off: every hour counts as inside.
    bool isWithinLearnWindow() const;
    // A lesson is in scope when its level is allowed (a lesson without a level only when every level is) and
    // its subject is allowed (likewise).
    bool isLessonAllowed(std::optional<int> levelId, std::optional<int> subjectId) const;

    // Every key, "rewardMinutesOverride" as null when there is none.
    OrderedJson toJson() const;
    // Lenient about flags and id lists; nullopt only when a numeric key holds something other than a number
    // or null.
    static std::optional<LearnConfig> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const LearnConfig&, const LearnConfig&) = default;

private:
    bool m_enabled = false;
    std::optional<int> m_rewardMinutesOverride;
    int m_maxRewardedLessonsPerDay = 0;
    int m_learnStartHour = 7;
    int m_learnEndHour = 22;
    QList<int> m_allowedLevelIds;
    QList<int> m_allowedSubjectIds;
    bool m_childPicksLesson = false;
    bool m_shuffleQuestions = true;
};
