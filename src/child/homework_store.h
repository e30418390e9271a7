#pragma once

#include "homework.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

class SettingsStore;

// The current homework and the per-day penalty minutes for the time spent past its deadline.
class HomeworkStore final {
public:
    explicit HomeworkStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<HomeworkStore> create();
    static QCoro::Task<HomeworkStore> create(SettingsStore& settings);

    // The stored homework, or Homework::none() when there is none or it cannot be read. Never fails.
    Homework load() const;
    // false when the settings file could not be written.
    QCoro::Task<bool> save(const Homework& homework);
    // Forgets the homework; the penalty minutes already recorded stay with their days.
    QCoro::Task<bool> clear();

    // A new assigned homework made now (id and createdAt = now in ms), saved and returned. deadlineAt ≤ 0
    // means no deadline.
    QCoro::Task<Homework> assign(const QString& content, qint64 deadlineAt);
    // The child reports the current homework done; does nothing (false) when none is active.
    QCoro::Task<bool> submit();

    int penaltyMinutesToday() const;
    // Records today's whole minutes past the deadline (counted from midnight when the deadline was on an
    // earlier day) and returns today's penalty. The recorded value only ever grows during a day.
    QCoro::Task<int> accruePenalty(const Homework& homework);

    static QString penaltyKey(const QDate& date);

private:
    int penaltyMinutesOn(const QDate& date) const;

    SettingsStore* m_settings;
};
