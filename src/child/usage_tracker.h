#pragma once

#include "ordered_json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <memory>

class SettingsStore;

// Counts the minutes the child agent runs per calendar day (the seven-day history) and keeps the reward
// minutes granted today, which raise today's limit. The values live in the settings store per date key.
class UsageTracker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsageTracker)
public:
    explicit UsageTracker(SettingsStore& settings, QObject* parent = nullptr);

    // Opens the store after a shared reload and loads today's counters; counting is not started.
    static QCoro::Task<std::unique_ptr<UsageTracker>> create();
    static QCoro::Task<std::unique_ptr<UsageTracker>> create(SettingsStore& settings);

    void startTracking();
    void stopTracking();
    bool isTracking() const { return m_running; }

    void addRewardMinutes(int n);
    void resetToday();
    void resetUsageKeepRewards();

    // Seven entries, today first: {"date": "2026-02-14", "minutes": stored running minutes}.
    OrderedJson getLast7Days() const;

    int minutesToday() const { return m_minutesToday; }
    int pendingSeconds() const { return m_pendingSeconds; }
    int rewardMinutes() const { return m_rewardMinutes; }

    // One second of the counting timer; public so that tests drive the tracker without waiting.
    void _tick();
    void _flush();

private:
    void _load();
    bool _rollOverIfNewDay();

    SettingsStore* m_settings;
    QTimer m_timer;
    int m_pendingSeconds = 0;
    int m_minutesToday = 0;
    int m_rewardMinutes = 0;
    bool m_running = false;
};
