#pragma once

#include "time_limit_rule.h"

#include <QCoro/QCoroTask>
#include <QString>

class SettingsStore;

// The child's one rule and display name, kept in the settings store and mirrored machine-wide. Nothing is
// cached: every read goes to the settings store, so the server, the relay executor and the enforcer always
// see the last write.
class RuleStore final {
public:
    explicit RuleStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<RuleStore> create();
    static QCoro::Task<RuleStore> create(SettingsStore& settings);

    // Re-reads the settings file, so that a rule written by another process is seen. Failures are ignored.
    QCoro::Task<void> reload();

    // The stored rule; the default rule when nothing (or nothing readable) is stored. Never fails.
    TimeLimitRule loadRule() const;
    // false when the settings file could not be written (the registry mirror is still attempted).
    QCoro::Task<bool> saveRule(const TimeLimitRule& rule);

    QString loadChildName() const;
    QCoro::Task<bool> saveChildName(const QString& name);

    // List edits on the rule as stored (after a reload). Names match exactly (case-sensitive). Each saves
    // only when it changes something and returns whether a change was saved; applying the new rule is the
    // caller's job.
    QCoro::Task<bool> addBlockedApp(const QString& name);
    QCoro::Task<bool> removeBlockedApp(const QString& name);
    // Adding the first allowed app also switches the kiosk restriction on; removing the last switches it off.
    QCoro::Task<bool> addAllowedApp(const QString& name);
    QCoro::Task<bool> removeAllowedApp(const QString& name);

private:
    SettingsStore* m_settings;
};
