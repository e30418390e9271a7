#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

// The parent's choices about what the child may see; they are stored and reported back, nothing more.
class ChildUiSettingsStore final {
public:
    explicit ChildUiSettingsStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<ChildUiSettingsStore> create();
    static QCoro::Task<ChildUiSettingsStore> create(SettingsStore& settings);

    bool showPairingCode() const;
    bool showRoleSwitch() const;
    QCoro::Task<void> setShowPairingCode(bool value);
    QCoro::Task<void> setShowRoleSwitch(bool value);

private:
    SettingsStore* m_settings;
};
