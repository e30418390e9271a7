/*
 * Reads and writes the parent's lesson settings, and uses them to answer two questions: is the
 * current hour inside the learning window, and is a lesson's level and subject in scope. Reading
 * is loose about flags and id lists. A numeric key that holds something other than a number still
 * ends the whole read, through a format error that is caught here. Writing puts out every key in a
 * fixed order.
 */
#include "learn_config.h"

#include "clock.h"
#include "json_read.h"
#include "record_json.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {
// Truncates toward zero first, so 3.9 gives 3 and -2.7 gives -2. NaN, infinities and values
// outside the int range give nullopt.
std::optional<int> toInt(double d) {
    d = std::trunc(d);
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

// Numbers are cut to whole numbers; anything else counts when its text form is a decimal integer. Whatever
// cannot be read is left out rather than spoiling the whole configuration.
QList<int> readIdList(const QJsonValue& value) {
    // Allows optional spaces, one sign and digits only, so " 42 " and "+7" pass while "4.0" and
    // "12abc" do not. A digit string too large for int matches here but then fails toInt and is
    // dropped.
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]+\\s*\\z"));
    QList<int> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& e : value.toArray()) {
        std::optional<int> id;
        if (e.isDouble()) {
            id = toInt(e.toDouble());
        } else {
            // A string such as "5" counts. Booleans, null and nested arrays become text that the
            // pattern rejects, so they are skipped.
            const QString text = RecordJson::textForm(e);
            if (decimal.match(text).hasMatch()) {
                bool ok = false;
                const int parsed = text.trimmed().toInt(&ok);
                if (ok)
                    id = parsed;
            }
        }
        if (id)
            out.append(*id);
    }
    return out;
}

OrderedJson writeIdList(const QList<int>& ids) {
    OrderedJson::Array out;
    for (const int id : ids)
        out.emplace_back(id);
    return OrderedJson(std::move(out));
}
} // namespace

bool LearnConfig::isWithinLearnWindow() const {
    // An equal or reversed window, such as start 22 and end 7, turns the check off instead of
    // wrapping past midnight.
    if (m_learnStartHour >= m_learnEndHour)
        return true;
    const int hour = Clock::current().now().time().hour();
    return m_learnStartHour <= hour && hour < m_learnEndHour;
}

bool LearnConfig::isLessonAllowed(std::optional<int> levelId, std::optional<int> subjectId) const {
    // With allowed levels {1, 2}, a lesson at level 3 or with no level fails here. An empty list
    // skips this test.
    if (!m_allowedLevelIds.isEmpty() && (!levelId || !m_allowedLevelIds.contains(*levelId)))
        return false;
    if (m_allowedSubjectIds.isEmpty())
        return true;
    return subjectId && m_allowedSubjectIds.contains(*subjectId);
}

OrderedJson LearnConfig::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("enabled"), m_enabled},
        {QStringLiteral("rewardMinutesOverride"),
         m_rewardMinutesOverride ? OrderedJson(*m_rewardMinutesOverride) : OrderedJson()},
        {QStringLiteral("maxRewardedLessonsPerDay"), m_maxRewardedLessonsPerDay},
        {QStringLiteral("learnStartHour"), m_learnStartHour},
        {QStringLiteral("learnEndHour"), m_learnEndHour},
        {QStringLiteral("allowedLevelIds"), writeIdList(m_allowedLevelIds)},
        {QStringLiteral("allowedSubjectIds"), writeIdList(m_allowedSubjectIds)},
        {QStringLiteral("childPicksLesson"), m_childPicksLesson},
        {QStringLiteral("shuffleQuestions"), m_shuffleQuestions},
    });
}

std::optional<LearnConfig> LearnConfig::fromJson(const QJsonObject& json, QString* error) {
    try {
        LearnConfig c;
        // Only a literal true turns this on; a missing key, 1 or "true" leave it off.
        c.m_enabled = json.value(QStringLiteral("enabled")) == QJsonValue(true);
        c.m_rewardMinutesOverride =
            RecordJson::optIntTruncated(json, QStringLiteral("rewardMinutesOverride"));
        c.m_maxRewardedLessonsPerDay =
            RecordJson::optIntTruncated(json, QStringLiteral("maxRewardedLessonsPerDay")).value_or(0);
        // A missing or null hour keeps the defaults 7 and 22; a string there throws and fails the
        // whole read.
        c.m_learnStartHour = RecordJson::optIntTruncated(json, QStringLiteral("learnStartHour")).value_or(7);
        c.m_learnEndHour = RecordJson::optIntTruncated(json, QStringLiteral("learnEndHour")).value_or(22);
        c.m_allowedLevelIds = readIdList(json.value(QStringLiteral("allowedLevelIds")));
        c.m_allowedSubjectIds = readIdList(json.value(QStringLiteral("allowedSubjectIds")));
        c.m_childPicksLesson = json.value(QStringLiteral("childPicksLesson")) == QJsonValue(true);
        // This is the inverse test: shuffling stays on unless the key is literally false, so a
        // missing key keeps the default of true.
        c.m_shuffleQuestions = json.value(QStringLiteral("shuffleQuestions")) != QJsonValue(false);
        return c;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}
