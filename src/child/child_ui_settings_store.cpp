/*
 * Two boolean display flags kept in the shared settings store; a key that was never set reads as
 * false. Both create() overloads let PrefsReload refresh the settings before the store is
 * returned.
 */
#include "child_ui_settings_store.h"

#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kShowPairingCodeKey = QStringLiteral("morvantel_show_pairing_code");
const QString kShowRoleSwitchKey = QStringLiteral("morvantel_show_role_switch");
} // namespace

QCoro::Task<ChildUiSettingsStore> ChildUiSettingsStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<ChildUiSettingsStore> ChildUiSettingsStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return ChildUiSettingsStore(settings);
}

bool ChildUiSettingsStore::showPairingCode() const {
    return m_settings->getBool(kShowPairingCodeKey).value_or(false);
}

bool ChildUiSettingsStore::showRoleSwitch() const {
    return m_settings->getBool(kShowRoleSwitchKey).value_or(false);
}

// Both setters write at once; their tasks have no suspension point and finish immediately.
QCoro::Task<void> ChildUiSettingsStore::setShowPairingCode(bool value) {
    m_settings->setBool(kShowPairingCodeKey, value);
    co_return;
}

QCoro::Task<void> ChildUiSettingsStore::setShowRoleSwitch(bool value) {
    m_settings->setBool(kShowRoleSwitchKey, value);
    co_return;
}
