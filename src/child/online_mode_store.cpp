/*
 * Two boolean settings hold online mode itself and the parent-lock flag. The child's setter
 * refuses to switch online mode off while the flag is set, and the remote setter ignores the flag.
 */
#include "online_mode_store.h"

#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kOnlineKey = QStringLiteral("morvantel_online_mode");
const QString kLockedKey = QStringLiteral("morvantel_online_locked_by_parent");
} // namespace

QCoro::Task<OnlineModeStore> OnlineModeStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<OnlineModeStore> OnlineModeStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return OnlineModeStore(settings);
}

bool OnlineModeStore::isEnabled() const {
    return m_settings->getBool(kOnlineKey).value_or(false);
}

bool OnlineModeStore::isLockedByParent() const {
    return m_settings->getBool(kLockedKey).value_or(false);
}

QCoro::Task<void> OnlineModeStore::setEnabled(bool enabled) {
    // Switching on is always allowed; only switching off is blocked by the lock, and then nothing
    // is written.
    if (!enabled && isLockedByParent())
        co_return;
    m_settings->setBool(kOnlineKey, enabled);
}

QCoro::Task<void> OnlineModeStore::setEnabledRemote(bool enabled) {
    m_settings->setBool(kOnlineKey, enabled);
    co_return;
}

QCoro::Task<void> OnlineModeStore::setParentLinked() {
    // The lock flag is written first; online mode is then switched on through setEnabled only when
    // it is off.
    m_settings->setBool(kLockedKey, true);
    if (!isEnabled())
        co_await setEnabled(true);
}
