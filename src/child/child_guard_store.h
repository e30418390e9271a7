#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

// The app guard flag as the parent last set it through the API ("morvantel_app_guard_active").
class ChildGuardStore final {
public:
    explicit ChildGuardStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<ChildGuardStore> create();
    static QCoro::Task<ChildGuardStore> create(SettingsStore& settings);

    bool isGuardActive() const;
    QCoro::Task<void> setActive(bool value);

private:
    SettingsStore* m_settings;
};
