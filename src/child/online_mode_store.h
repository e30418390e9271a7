#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

// The online-mode switch (the cloud tunnel runs while it is on) and the protection a parent link puts on it:
// once a parent has linked this PC through the cloud, only the parent can switch online mode off.
class OnlineModeStore final {
public:
    explicit OnlineModeStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<OnlineModeStore> create();
    static QCoro::Task<OnlineModeStore> create(SettingsStore& settings);

    bool isEnabled() const;
    bool isLockedByParent() const;

    // The child's own switch: switching off is ignored while a parent link protects online mode.
    QCoro::Task<void> setEnabled(bool enabled);
    // The parent's remote switch: always written.
    QCoro::Task<void> setEnabledRemote(bool enabled);
    // Marks the PC as linked to a parent and turns online mode on.
    QCoro::Task<void> setParentLinked();

private:
    SettingsStore* m_settings;
};
