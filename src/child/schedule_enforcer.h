#pragma once

#include "blocked_window.h"
#include "homework.h"
#include "lock_reason.h"
#include "time_limit_rule.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <stdexcept>

class AppController;
class RuleStore;
class SettingsStore;
class UsageTracker;

// Turns the rule, today's usage, the homework and the parent's manual actions into one decision: locked or
// not, why, and with which message. It decides again every 20 seconds and after every change, drives the
// controller on each lock and unlock and reports each change through the lock-change callback.
class ScheduleEnforcer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScheduleEnforcer)
public:
    using LockChanged = std::function<void(bool locked, const QString& message)>;

    // An evaluation that cannot be made (a window time that does not read); the lock stays as it was.
    struct EvaluationError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct AutoLockEta {
        bool byLimit = false;
        int mins = 0;
        bool operator==(const AutoLockEta&) const = default;
    };

    // Without a store the process's shared settings store is used.
    ScheduleEnforcer(AppController& controller, UsageTracker& tracker, RuleStore& ruleStore,
                     TimeLimitRule rule, LockChanged onLockChanged, SettingsStore* settings = nullptr,
                     QObject* parent = nullptr);
    ~ScheduleEnforcer() override;

    // Starts the 20-second evaluation and, without waiting, restores a stored manual lock and evaluates.
    void start();
    // Stops the timer; the lock stays as it is.
    void stop();

    // Completes at once when an evaluation is running (it runs once more afterwards), otherwise when the
    // evaluations it ran are done. Throws EvaluationError when an evaluation could not be made.
    QCoro::Task<void> evaluate();
    QCoro::Task<void> setManualLock(bool locked);
    QCoro::Task<void> grantExtraMinutes(int minutes);
    QCoro::Task<void> updateRule(TimeLimitRule rule);

    // How soon the limit or a window will lock the PC, when that is within 5 minutes.
    std::optional<AutoLockEta> minutesUntilAutoLock() const;
    int usedMinutesToday() const;
    std::optional<BlockedWindow> activeBlockedWindow(const QDateTime& at) const;
    std::optional<BlockedWindow> activeBlockedWindow() const;

    LockReason reason() const { return m_reason; }
    QString lockReason() const { return m_lockReason; }
    int homeworkPenaltyMinutes() const { return m_homeworkPenaltyMinutes; }
    int _effectiveLimitMinutes() const;
    const TimeLimitRule& rule() const { return m_rule; }
    std::optional<QDateTime> overrideUntil() const { return m_overrideUntil; }
    bool isRunning() const { return m_timer.isActive(); }

    // The process-wide enforcer of the running child services (not owned; cleared when it is destroyed).
    static ScheduleEnforcer* current();
    static void setCurrent(ScheduleEnforcer* enforcer);
    // For the cloud relay: whether the running enforcer holds a lock.
    static bool backgroundIsLocked();
    // For the cloud relay: none without a running enforcer; otherwise the manual lock is set and the reply
    // message returned.
    static QCoro::Task<std::optional<QJsonObject>> applyManualLockRemote(bool locked);

    // Run by start(); public so that a restart can be checked step by step.
    QCoro::Task<void> _restoreThenEvaluate();

private:
    QCoro::Task<void> _evaluateOnce();
    QCoro::Task<void> _lock(const QString& message);
    QCoro::Task<void> _unlock();
    void _maybeWarnBeforeLock();
    QCoro::Task<void> _refreshRule();
    bool _overrideActive() const;
    // Whether the windows alone lock the PC at `at`; throws EvaluationError for a window that does not read.
    bool _scheduleLocksAt(const QDateTime& at, QString* message) const;
    std::optional<AutoLockEta> _minutesUntilAutoLock() const;
    void _storeManualFlag(bool value);
    static QString _homeworkMessage(const Homework& homework);
    QCoro::Task<void> _evaluateDetached();
    QCoro::Task<void> _restoreDetached();

    AppController* m_controller;
    UsageTracker* m_tracker;
    RuleStore* m_ruleStore;
    SettingsStore* m_settings;
    TimeLimitRule m_rule;
    LockReason m_reason = LockReason::none;
    QString m_lockReason;
    std::optional<QDateTime> m_overrideUntil;
    int m_homeworkPenaltyMinutes = 0;
    bool m_warned = false;
    bool m_evaluating = false;
    bool m_evaluatePending = false;
    QTimer m_timer;
    LockChanged m_onLockChanged;
};
