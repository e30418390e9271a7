/*
 * Persists one millisecond timestamp under a single settings key. create() reloads the preferences
 * before wrapping the store, anchorMs() reads the value and setNow() overwrites it with the
 * clock's current time.
 */
#include "usage_anchor_store.h"

#include "clock.h"
#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kAnchorKey = QStringLiteral("morvantel_usage_anchor_ms");
}

QCoro::Task<UsageAnchorStore> UsageAnchorStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<UsageAnchorStore> UsageAnchorStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return UsageAnchorStore(settings);
}

qint64 UsageAnchorStore::anchorMs() const {
    return m_settings->getInt(kAnchorKey).value_or(0);
}

QCoro::Task<void> UsageAnchorStore::setNow() {
    m_settings->setInt(kAnchorKey, Clock::current().nowMs());
    co_return;
}
