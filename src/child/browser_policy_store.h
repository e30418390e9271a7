#pragma once

#include "browser_policy.h"

#include <QCoro/QCoroTask>

class SettingsStore;

// The web filter as the parent last sent it.
class BrowserPolicyStore final {
public:
    explicit BrowserPolicyStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<BrowserPolicyStore> create();
    static QCoro::Task<BrowserPolicyStore> create(SettingsStore& settings);

    // The stored policy; the default (disabled, no sites) when none is stored or it cannot be read.
    BrowserPolicy load() const;
    // false when the settings file could not be written.
    QCoro::Task<bool> save(const BrowserPolicy& policy);

private:
    SettingsStore* m_settings;
};
