#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

enum class AppRole { child, parent, none };

// The machine's role, chosen once on the role chooser and kept under "morvantel_role".
class RoleStore final {
public:
    explicit RoleStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<RoleStore> create();
    static QCoro::Task<RoleStore> create(SettingsStore& settings);

    AppRole getRole() const;
    // "child" is mirrored machine-wide; any other role erases the whole mirror.
    QCoro::Task<void> setRole(AppRole role);
    // Forgets the role here only; the mirror keeps it.
    QCoro::Task<void> clear();

    static QString roleName(AppRole role);

private:
    SettingsStore* m_settings;
};
