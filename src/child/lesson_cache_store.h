#pragma once

#include "lesson.h"

#include <QCoro/QCoroTask>
#include <optional>

class SettingsStore;

// The last catalog and lesson details fetched from the content server, kept in the settings store so that
// lessons open without the network. Entries are only ever overwritten by newer ones, never removed.
class LessonCacheStore final {
public:
    explicit LessonCacheStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<LessonCacheStore> create();
    static QCoro::Task<LessonCacheStore> create(SettingsStore& settings);

    // false when the settings file could not be written.
    QCoro::Task<bool> saveCatalog(const LessonCatalog& catalog);
    // nullopt when nothing usable is stored.
    std::optional<LessonCatalog> loadCatalog() const;
    QCoro::Task<bool> saveDetail(const LessonDetail& detail);
    std::optional<LessonDetail> loadDetail(int lessonId) const;

    static QString catalogKey();
    static QString detailKey(int lessonId);

private:
    SettingsStore* m_settings;
};
