/*
 * Reads the console's global PIN from a settings store. Both create overloads first let
 * PrefsReload refresh the store, and the overload without arguments uses the shared store.
 */
#include "parent_pin_store.h"

#include "prefs_reload.h"
#include "settings_store.h"

QCoro::Task<ParentPinStore> ParentPinStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<ParentPinStore> ParentPinStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return ParentPinStore(settings);
}

std::optional<QString> ParentPinStore::pin() const {
    return m_settings->getString(QStringLiteral("morvantel_parent_global_pin"));
}

bool ParentPinStore::hasPin() const {
    const auto p = pin();
    return p && p->size() >= 4;
}
