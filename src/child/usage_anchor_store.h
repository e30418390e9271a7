#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

// The moment the parent last reset today's usage or saved new rules. Used minutes count only from there on.
class UsageAnchorStore final {
public:
    explicit UsageAnchorStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<UsageAnchorStore> create();
    static QCoro::Task<UsageAnchorStore> create(SettingsStore& settings);

    // Milliseconds since the epoch, 0 when no reset ever happened.
    qint64 anchorMs() const;
    QCoro::Task<void> setNow();

private:
    SettingsStore* m_settings;
};
