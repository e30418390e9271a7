/*
 * Reads and writes one boolean in the shared settings store; a key that was never set reads as
 * false. Both create() overloads let PrefsReload refresh the settings before the store is handed
 * out.
 */
#include "child_guard_store.h"

#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kGuardKey = QStringLiteral("morvantel_app_guard_active");
}

QCoro::Task<ChildGuardStore> ChildGuardStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<ChildGuardStore> ChildGuardStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return ChildGuardStore(settings);
}

bool ChildGuardStore::isGuardActive() const {
    return m_settings->getBool(kGuardKey).value_or(false);
}

// The write is done synchronously; the task has no suspension point and completes at once.
QCoro::Task<void> ChildGuardStore::setActive(bool value) {
    m_settings->setBool(kGuardKey, value);
    co_return;
}
