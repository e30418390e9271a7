/*
 * Keeps the learning configuration as one JSON string in the settings store, plus three counter
 * keys that record which lessons earned a reward on the stored day. Every counter operation first
 * runs rollover, which compares the stored date key with today's key and clears the count and the
 * list when they differ. Callers therefore never reset the counters themselves.
 */
#include "learn_config_store.h"

#include "date_key.h"
#include "json_read.h"
#include "log.h"
#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kClass = QStringLiteral("LearnConfigStore");
const QString kConfigKey = QStringLiteral("morvantel_learn_config");
const QString kDateKey = QStringLiteral("morvantel_learn_rewarded_date");
const QString kCountKey = QStringLiteral("morvantel_learn_rewarded_count");
const QString kDoneKey = QStringLiteral("morvantel_learn_done_today");
} // namespace

QCoro::Task<LearnConfigStore> LearnConfigStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<LearnConfigStore> LearnConfigStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return LearnConfigStore(settings);
}

// Each failing step falls back to the default configuration rather than an error: no text, text
// that is not a JSON object, or an object that fromJson rejects.
LearnConfig LearnConfigStore::load() const {
    const QString text = m_settings->getString(kConfigKey).value_or(QString());
    if (text.isEmpty())
        return LearnConfig();
    const auto object = Json::parseObject(text.toUtf8());
    if (!object)
        return LearnConfig();
    return LearnConfig::fromJson(*object).value_or(LearnConfig());
}

QCoro::Task<bool> LearnConfigStore::save(const LearnConfig& config) {
    if (m_settings->setString(kConfigKey, QString::fromUtf8(config.toJson().toJson())))
        co_return true;
    Log::write(kClass, QStringLiteral("Không lưu được cấu hình học tập"));
    co_return false;
}

void LearnConfigStore::rollover() {
    // The date key is compared as a plain string, so any change in todayKey's value starts new
    // counters, not only midnight.
    const QString today = todayKey();
    if (m_settings->getString(kDateKey) == today)
        return;
    // The values stay in memory even when the file cannot be written, so today's answers are still right.
    m_settings->setString(kDateKey, today);
    m_settings->setInt(kCountKey, 0);
    m_settings->setStringList(kDoneKey, {});
}

bool LearnConfigStore::alreadyRewardedToday(int lessonId) {
    rollover();
    // Lesson ids are stored as decimal strings, so lesson 7 matches the entry "7".
    return m_settings->getStringList(kDoneKey).value_or(QStringList()).contains(QString::number(lessonId));
}

int LearnConfigStore::rewardedCountToday() {
    rollover();
    return static_cast<int>(m_settings->getInt(kCountKey).value_or(0));
}

QCoro::Task<bool> LearnConfigStore::markRewarded(int lessonId) {
    rollover();
    const qint64 count = m_settings->getInt(kCountKey).value_or(0);
    QStringList done = m_settings->getStringList(kDoneKey).value_or(QStringList());
    done.append(QString::number(lessonId));
    // The count and the list are written separately, and success needs both writes; for example, a
    // count of 2 becomes 3 and the id is appended.
    const bool countSaved = m_settings->setInt(kCountKey, count + 1);
    const bool doneSaved = m_settings->setStringList(kDoneKey, done);
    if (countSaved && doneSaved)
        co_return true;
    Log::write(kClass, QStringLiteral("Không lưu được bộ đếm bài học đã thưởng"));
    co_return false;
}
