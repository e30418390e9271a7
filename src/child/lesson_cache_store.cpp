/*
 * Caches lesson content as JSON strings under one settings key for the catalog and one key per
 * lesson id, for example "morvantel_lesson_detail_12" for lesson 12. Both kinds of entry go
 * through the same two helpers, so they fail the same way. A missing, empty or unparsable entry
 * reads as nullopt, and a failed write is logged with its key.
 */
#include "lesson_cache_store.h"

#include "json_read.h"
#include "log.h"
#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kClass = QStringLiteral("LessonCacheStore");

// T must provide a static fromJson taking a QJsonObject; its optional result is passed through, so
// an object it rejects also reads as nullopt.
template <typename T> std::optional<T> readCached(const SettingsStore& settings, const QString& key) {
    const QString text = settings.getString(key).value_or(QString());
    if (text.isEmpty())
        return std::nullopt;
    const auto object = Json::parseObject(text.toUtf8());
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

bool writeCached(SettingsStore& settings, const QString& key, const OrderedJson& json) {
    if (settings.setString(key, QString::fromUtf8(json.toJson())))
        return true;
    Log::write(kClass, QStringLiteral("Không ghi được bộ nhớ đệm bài học: ") + key);
    return false;
}
} // namespace

QCoro::Task<LessonCacheStore> LessonCacheStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<LessonCacheStore> LessonCacheStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return LessonCacheStore(settings);
}

QString LessonCacheStore::catalogKey() {
    return QStringLiteral("morvantel_lesson_catalog");
}

QString LessonCacheStore::detailKey(int lessonId) {
    return QStringLiteral("morvantel_lesson_detail_") + QString::number(lessonId);
}

QCoro::Task<bool> LessonCacheStore::saveCatalog(const LessonCatalog& catalog) {
    co_return writeCached(*m_settings, catalogKey(), catalog.toJson());
}

std::optional<LessonCatalog> LessonCacheStore::loadCatalog() const {
    return readCached<LessonCatalog>(*m_settings, catalogKey());
}

QCoro::Task<bool> LessonCacheStore::saveDetail(const LessonDetail& detail) {
    // The key comes from the detail's own id, so loadDetail must be given that same id to find the
    // entry.
    co_return writeCached(*m_settings, detailKey(detail.id()), detail.toJson());
}

std::optional<LessonDetail> LessonCacheStore::loadDetail(int lessonId) const {
    return readCached<LessonDetail>(*m_settings, detailKey(lessonId));
}
