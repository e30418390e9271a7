/*
 * Keeps the machine's role as a string in the settings store and mirrors it through SecureBackup.
 * create() lets PrefsReload refresh the settings before wrapping them; the setters write at once
 * and their tasks finish without suspending. A missing key, or any value other than "child" or
 * "parent", reads as none.
 */
#include "role_store.h"

#include "prefs_reload.h"
#include "secure_backup.h"
#include "settings_store.h"

namespace {
const QString kRoleKey = QStringLiteral("morvantel_role");
}

QCoro::Task<RoleStore> RoleStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<RoleStore> RoleStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return RoleStore(settings);
}

AppRole RoleStore::getRole() const {
    const QString v = m_settings->getString(kRoleKey).value_or(QString());
    if (v == QLatin1String("child"))
        return AppRole::child;
    if (v == QLatin1String("parent"))
        return AppRole::parent;
    return AppRole::none;
}

QCoro::Task<void> RoleStore::setRole(AppRole role) {
    m_settings->setString(kRoleKey,
                          role == AppRole::child ? QStringLiteral("child") : QStringLiteral("parent"));
    // Storing child saves the backed-up role; any other value clears every backed-up item, not
    // just the role.
    if (role == AppRole::child)
        SecureBackup::saveRole();
    else
        SecureBackup::clearAll();
    co_return;
}

QCoro::Task<void> RoleStore::clear() {
    m_settings->remove(kRoleKey);
    co_return;
}

QString RoleStore::roleName(AppRole role) {
    switch (role) {
    case AppRole::child:
        return QStringLiteral("child");
    case AppRole::parent:
        return QStringLiteral("parent");
    case AppRole::none:
        break;
    }
    return QStringLiteral("none");
}
