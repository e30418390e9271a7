#include "prefs_reload.h"

#include "clock.h"
#include "settings_store.h"

QCoro::Task<void> PrefsReload::maybe(SettingsStore& store) {
    const qint64 now = Clock::current().nowMs();
    if (store.lastMaybeReloadMs >= 0 && now - store.lastMaybeReloadMs >= 0 &&
        now - store.lastMaybeReloadMs < kMinIntervalMs)
        co_return;
    store.lastMaybeReloadMs = now;
    store.reload(); // failures are logged by the store and otherwise ignored here
    co_return;
}
