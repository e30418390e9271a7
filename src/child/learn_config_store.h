#pragma once

#include "learn_config.h"

#include <QCoro/QCoroTask>

class SettingsStore;

// The learning configuration of this child PC and the day's reward counters, which let each lesson earn
// minutes once a day and cap the rewarded lessons at the daily maximum. The counters belong to one local day
// and start afresh on the first counter operation of the next one.
class LearnConfigStore final {
public:
    explicit LearnConfigStore(SettingsStore& settings) : m_settings(&settings) {}
    // Reloads the settings first, so that a configuration just written through the child API is seen.
    static QCoro::Task<LearnConfigStore> create();
    static QCoro::Task<LearnConfigStore> create(SettingsStore& settings);

    // The default configuration when nothing readable is stored.
    LearnConfig load() const;
    // false when the settings file could not be written.
    QCoro::Task<bool> save(const LearnConfig& config);

    bool alreadyRewardedToday(int lessonId);
    int rewardedCountToday();
    // false when the settings file could not be written.
    QCoro::Task<bool> markRewarded(int lessonId);

private:
    void rollover();

    SettingsStore* m_settings;
};
