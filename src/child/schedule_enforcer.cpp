/*
 * Decides every 20 seconds, and on demand, whether the child PC must be locked and why, then
 * drives the AppController to lock, unlock, set kiosk mode or warn. One evaluation follows a fixed
 * order: master switch, rule reload, manual lock, homework, then the daily limit and the blocked
 * windows. A temporary override suspends only those last two. The current reason lives in m_reason
 * and the shown message in m_lockReason, and the device is relocked only when the reason changes
 * (for homework, also when the message changes). The manual lock is persisted in settings so
 * start() can restore it, and evaluate() folds overlapping calls into one running evaluation.
 */
#include "schedule_enforcer.h"

#include "app_controller.h"
#include "clock.h"
#include "homework_store.h"
#include "log.h"
#include "prefs_reload.h"
#include "rule_store.h"
#include "settings_store.h"
#include "usage_tracker.h"

#include <algorithm>
#include <exception>

namespace {
const QString kManualLockKey = QStringLiteral("morvantel_manual_lock");
const QString kManualMessage = QStringLiteral("Phụ huynh khóa máy");
const QString kLimitMessage = QStringLiteral("Đã hết thời gian sử dụng hôm nay");
const QString kOutsideWindowsMessage = QStringLiteral("Ngoài khung giờ được phép sử dụng");
const QString kUnlockedMessage = QStringLiteral("Đã mở khóa");

// Period of the periodic evaluation, in milliseconds.
constexpr int kEvaluateEveryMs = 20 * 1000;
// Length of the override after a manual unlock, during which neither the limit nor the windows
// lock: 30 minutes.
constexpr qint64 kManualUnlockGraceSecs = 30 * 60;
// A warning is given when the automatic lock is 1 to 5 minutes away.
constexpr int kWarnWithinMinutes = 5;
// Upper clamp for the effective limit.
constexpr int kMaxLimitMinutes = 100000;

// A QPointer, so current() turns null by itself once the registered enforcer is destroyed.
QPointer<ScheduleEnforcer> g_current;

void log(const QString& message) {
    Log::write(u"ScheduleEnforcer", message);
}

// Rethrows the stored exception only to read its message; anything not derived from std::exception
// gets a generic text.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("lỗi không rõ");
}
} // namespace

ScheduleEnforcer::ScheduleEnforcer(AppController& controller, UsageTracker& tracker, RuleStore& ruleStore,
                                   TimeLimitRule rule, LockChanged onLockChanged, SettingsStore* settings,
                                   QObject* parent)
    : QObject(parent), m_controller(&controller), m_tracker(&tracker), m_ruleStore(&ruleStore),
      m_settings(settings ? settings : &SettingsStore::shared()), m_rule(std::move(rule)),
      m_onLockChanged(std::move(onLockChanged)) {
    m_timer.setInterval(kEvaluateEveryMs);
    // Each timeout starts a detached evaluation that logs its errors, so no exception leaves the
    // timer slot.
    connect(&m_timer, &QTimer::timeout, this, [this] { _evaluateDetached(); });
}

ScheduleEnforcer::~ScheduleEnforcer() = default;

ScheduleEnforcer* ScheduleEnforcer::current() {
    return g_current.data();
}
void ScheduleEnforcer::setCurrent(ScheduleEnforcer* enforcer) {
    g_current = enforcer;
}

bool ScheduleEnforcer::backgroundIsLocked() {
    const ScheduleEnforcer* e = current();
    // Any reason other than none counts, including a homework lock.
    return e && e->reason() != LockReason::none;
}

QCoro::Task<std::optional<QJsonObject>> ScheduleEnforcer::applyManualLockRemote(bool locked) {
    ScheduleEnforcer* e = current();
    // nullopt tells the caller that no enforcer is running, so no lock state was changed.
    if (!e)
        co_return std::nullopt;
    try {
        co_await e->setManualLock(locked);
    } catch (...) {
        // The lock change itself is done; only the evaluation that follows an unlock could not be made.
        log(QStringLiteral("Lỗi đánh giá: ") + describe(std::current_exception()));
    }
    co_return QJsonObject{{QStringLiteral("message"),
                           locked ? QStringLiteral("Đã khóa thiết bị.") : QStringLiteral("Đã mở khóa.")}};
}

void ScheduleEnforcer::start() {
    // Stopping first restarts the 20-second countdown from now; the persisted manual lock is then
    // restored.
    m_timer.stop();
    m_timer.start();
    _restoreDetached();
}

void ScheduleEnforcer::stop() {
    m_timer.stop();
}

QCoro::Task<void> ScheduleEnforcer::_evaluateDetached() {
    try {
        co_await evaluate();
    } catch (...) {
        log(QStringLiteral("Lỗi đánh giá: ") + describe(std::current_exception()));
    }
}

QCoro::Task<void> ScheduleEnforcer::_restoreDetached() {
    try {
        co_await _restoreThenEvaluate();
    } catch (...) {
        log(QStringLiteral("Lỗi đánh giá: ") + describe(std::current_exception()));
    }
}

QCoro::Task<void> ScheduleEnforcer::_restoreThenEvaluate() {
    QPointer self(this);
    try {
        // The persisted flag is applied only when nothing holds a lock yet, so an existing reason
        // is not overwritten. A failure here is swallowed, and evaluation still runs.
        if (m_settings->getBool(kManualLockKey).value_or(false) && m_reason == LockReason::none) {
            m_reason = LockReason::manual;
            co_await _lock(kManualMessage);
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await evaluate();
}

int ScheduleEnforcer::_effectiveLimitMinutes() const {
    // Example: a 60-minute rule with 15 reward minutes and a 20-minute homework penalty gives 55.
    // A 100-minute penalty gives -25, which is clamped to 0. The sum is taken in qint64 before
    // clamping.
    const qint64 limit =
        qint64(m_rule.dailyLimitMinutes) + m_tracker->rewardMinutes() - qint64(m_homeworkPenaltyMinutes);
    return static_cast<int>(std::clamp<qint64>(limit, 0, kMaxLimitMinutes));
}

bool ScheduleEnforcer::_overrideActive() const {
    return m_overrideUntil && Clock::current().now() < *m_overrideUntil;
}

int ScheduleEnforcer::usedMinutesToday() const {
    // A negative value from the controller means its count is unavailable. The tracker's minutes
    // plus the whole pending minutes are used instead; for example, 42 minutes and 150 pending
    // seconds give 44.
    const int used = m_controller->getTodayUsageMinutes();
    if (used >= 0)
        return used;
    return m_tracker->minutesToday() + m_tracker->pendingSeconds() / 60;
}

std::optional<BlockedWindow> ScheduleEnforcer::activeBlockedWindow(const QDateTime& at) const {
    // The first active window in rule order wins, and that decides which label is shown.
    for (const BlockedWindow& w : m_rule.blockedWindows) {
        if (w.isActiveAt(at))
            return w;
    }
    return std::nullopt;
}

std::optional<BlockedWindow> ScheduleEnforcer::activeBlockedWindow() const {
    return activeBlockedWindow(Clock::current().now());
}

bool ScheduleEnforcer::_scheduleLocksAt(const QDateTime& at, QString* message) const {
    if (!m_rule.windowsEnabled || m_rule.blockedWindows.isEmpty())
        return false;
    // A window that does not read would silently never lock; the parent must rather see the rule fail.
    for (const BlockedWindow& w : m_rule.blockedWindows) {
        if (!w.hasReadableTimes())
            throw EvaluationError(QStringLiteral("khung giờ không đọc được: %1 – %2")
                                      .arg(w.startTime, w.endTime)
                                      .toStdString());
    }
    const std::optional<BlockedWindow> window = activeBlockedWindow(at);
    // In allow-windows mode the windows are the permitted times: the PC locks when none is active.
    // The message is filled even when this does not lock.
    if (m_rule.allowWindowsMode) {
        if (message)
            *message = kOutsideWindowsMessage;
        return !window.has_value();
    }
    // In block mode the message is filled only when a window is active.
    if (window && message)
        *message = QStringLiteral("Đang trong ") + window->label;
    return window.has_value();
}

QString ScheduleEnforcer::_homeworkMessage(const Homework& homework) {
    // The checks go in order: submitted, overdue, no deadline (deadlineAt of 0 or less), then
    // remaining minutes. An overdue deadline has negative minutes, so -m shows how late it is; for
    // example, m = -12 shows 12.
    const qint64 m = homework.minutesToDeadline();
    if (homework.isSubmitted())
        return QStringLiteral("Bài tập về nhà — chờ bố mẹ duyệt");
    if (homework.isOverdue())
        return QStringLiteral("Bài tập QUÁ HẠN %1 phút — đang bị trừ giờ chơi").arg(-m);
    if (homework.deadlineAt <= 0)
        return QStringLiteral("Bài tập về nhà — làm xong mới mở");
    return QStringLiteral("Bài tập về nhà — còn %1 phút để làm").arg(m);
}

QCoro::Task<void> ScheduleEnforcer::_refreshRule() {
    QPointer self(this);
    // The enforcer may be destroyed while the reload is suspended; the QPointer check then skips
    // the write to m_rule.
    co_await m_ruleStore->reload();
    if (!self)
        co_return;
    m_rule = m_ruleStore->loadRule();
}

void ScheduleEnforcer::_storeManualFlag(bool value) {
    m_settings->setBool(kManualLockKey, value);
}

QCoro::Task<void> ScheduleEnforcer::evaluate() {
    // A call that arrives during an evaluation only marks one more pass. However many arrive, the
    // running call makes a single extra pass on the newest state. m_evaluating is reset on success
    // and on failure alike, unless the object is gone.
    if (m_evaluating) {
        m_evaluatePending = true;
        co_return;
    }
    QPointer self(this);
    m_evaluating = true;
    try {
        co_await _evaluateOnce();
        while (self && m_evaluatePending) {
            m_evaluatePending = false;
            co_await _evaluateOnce();
        }
    } catch (...) {
        if (self)
            m_evaluating = false;
        throw;
    }
    if (self)
        m_evaluating = false;
}

QCoro::Task<void> ScheduleEnforcer::_evaluateOnce() {
    QPointer self(this);
    // With the master switch off, the enforcer only releases a held lock; no unlock is sent when
    // nothing was locked.
    if (m_controller->isMasterDisabled()) {
        if (m_reason != LockReason::none) {
            m_reason = LockReason::none;
            co_await _unlock();
        }
        co_return;
    }

    // Every automatic check below leaves a manual lock untouched; m_reason changes only through
    // setManualLock, grantExtraMinutes or updateRule.
    co_await _refreshRule();
    if (!self || m_reason == LockReason::manual)
        co_return;

    HomeworkStore homeworkStore = co_await HomeworkStore::create(*m_settings);
    if (!self)
        co_return;
    const Homework homework = homeworkStore.load();
    // A penalty is accrued only while homework with a deadline is active; otherwise today's
    // accrued total still counts against the limit.
    if (homework.isActive() && homework.deadlineAt > 0) {
        const int penalty = co_await homeworkStore.accruePenalty(homework);
        if (!self)
            co_return;
        m_homeworkPenaltyMinutes = penalty;
    } else {
        m_homeworkPenaltyMinutes = homeworkStore.penaltyMinutesToday();
    }

    if (homework.isActive()) {
        const QString message = _homeworkMessage(homework);
        // Relocking when only the message changes keeps the shown countdown current, for example
        // when the remaining minutes drop from 30 to 29.
        if (m_reason != LockReason::homework || message != m_lockReason) {
            m_reason = LockReason::homework;
            co_await _lock(message);
            if (!self)
                co_return;
        }
        // Homework outranks the limit and the windows, and it clears m_warned so a warning can be
        // given again after it ends.
        m_warned = false;
        co_return;
    }

    const bool override = _overrideActive();
    const int limit = _effectiveLimitMinutes();
    const int used = m_controller->getTodayUsageMinutes();
    // A negative (unavailable) count from the controller never triggers the limit lock; the
    // tracker fallback is not used here.
    const bool overLimit = !override && used >= 0 && used >= limit;
    QString scheduleMessage;
    // Both checks are skipped during an override. _scheduleLocksAt throws EvaluationError on an
    // unreadable window, which ends this pass.
    const bool scheduleLock = !override && _scheduleLocksAt(Clock::current().now(), &scheduleMessage);

    // _unlock runs on every free pass, even when already unlocked; the warning is checked only
    // outside an override.
    if (!scheduleLock && !overLimit) {
        m_reason = LockReason::none;
        co_await _unlock();
        if (self && !override)
            _maybeWarnBeforeLock();
        co_return;
    }

    // When both apply, the schedule reason wins. The device is relocked only when the reason
    // changes, so the same reason on the next tick does nothing.
    const LockReason next = scheduleLock ? LockReason::schedule : LockReason::dailyLimit;
    if (next != m_reason) {
        m_reason = next;
        co_await _lock(scheduleLock ? scheduleMessage : kLimitMessage);
        if (!self)
            co_return;
    }
    m_warned = false;
}

QCoro::Task<void> ScheduleEnforcer::_lock(const QString& message) {
    QPointer self(this);
    try {
        const QStringList allowed = m_rule.allowedApps;
        // Kiosk mode is switched on with the rule's allowed apps only when that list is non-empty.
        // If an exception occurs, the message and the callback are not updated.
        co_await m_controller->setKioskMode(allowed, !allowed.isEmpty());
        if (!self)
            co_return;
        m_controller->lockDevice();
        m_lockReason = message;
        if (m_onLockChanged)
            m_onLockChanged(true, message);
        log(QStringLiteral("KHÓA: %1 (%2 app được phép)").arg(message).arg(allowed.size()));
    } catch (...) {
        log(QStringLiteral("Lỗi khóa: ") + describe(std::current_exception()));
    }
}

QCoro::Task<void> ScheduleEnforcer::_unlock() {
    QPointer self(this);
    try {
        // Kiosk mode is switched off before the device is unlocked.
        co_await m_controller->setKioskMode(m_rule.allowedApps, false);
        if (!self)
            co_return;
        m_controller->unlockDevice();
        m_lockReason.clear();
        if (m_onLockChanged)
            m_onLockChanged(false, kUnlockedMessage);
        log(QStringLiteral("MỞ KHÓA."));
    } catch (...) {
        log(QStringLiteral("Lỗi mở khóa: ") + describe(std::current_exception()));
    }
}

std::optional<ScheduleEnforcer::AutoLockEta> ScheduleEnforcer::_minutesUntilAutoLock() const {
    // Example: a limit of 60 with 57 used leaves 3, so limitPart is 3. The schedule is probed one
    // minute ahead at a time for 1 to 5 minutes, and the first minute that locks becomes
    // schedulePart. The smaller part wins and a tie goes to the limit, so schedulePart 2 with
    // limitPart 3 gives {false, 2}.
    if (m_reason != LockReason::none || _overrideActive())
        return std::nullopt;
    std::optional<int> limitPart;
    const int limit = _effectiveLimitMinutes();
    if (limit >= 1) {
        const int left = limit - usedMinutesToday();
        if (left >= 1 && left <= kWarnWithinMinutes)
            limitPart = left;
    }
    std::optional<int> schedulePart;
    const QDateTime now = Clock::current().now();
    // The minutes ahead are probed only when the schedule does not already lock now.
    if (!_scheduleLocksAt(now, nullptr)) {
        for (int i = 1; i <= kWarnWithinMinutes; ++i) {
            if (_scheduleLocksAt(now.addSecs(qint64(i) * 60), nullptr)) {
                schedulePart = i;
                break;
            }
        }
    }
    if (!limitPart && !schedulePart)
        return std::nullopt;
    if (!schedulePart || (limitPart && *schedulePart >= *limitPart))
        return AutoLockEta{true, *limitPart};
    return AutoLockEta{false, *schedulePart};
}

std::optional<ScheduleEnforcer::AutoLockEta> ScheduleEnforcer::minutesUntilAutoLock() const {
    try {
        return _minutesUntilAutoLock();
    } catch (const EvaluationError&) {
        return std::nullopt;
    }
}

void ScheduleEnforcer::_maybeWarnBeforeLock() {
    const std::optional<AutoLockEta> eta = _minutesUntilAutoLock();
    if (!eta) {
        m_warned = false;
        return;
    }
    // One warning per approaching lock: m_warned stays set until no lock is near or a lock
    // happens, so the 20-second ticks do not repeat it.
    if (m_warned)
        return;
    m_warned = true;
    const QString at =
        Clock::current().now().addSecs(qint64(eta->mins) * 60).toString(QStringLiteral("HH:mm"));
    const QString text =
        eta->byLimit
            ? QStringLiteral("Còn khoảng %1 phút chơi nữa là hết giờ hôm nay (khoảng %2) — máy sẽ tự khóa. "
                             "Hãy lưu lại việc đang làm nhé!")
                  .arg(eta->mins)
                  .arg(at)
            : QStringLiteral("Còn %1 phút nữa tới giờ khóa máy (lúc %2). Hãy lưu lại việc đang làm nhé!")
                  .arg(eta->mins)
                  .arg(at);
    m_controller->warnChild(text);
}

QCoro::Task<void> ScheduleEnforcer::setManualLock(bool locked) {
    QPointer self(this);
    if (locked) {
        // The rule is refreshed so that _lock applies the current kiosk list, and any running
        // override is dropped.
        co_await _refreshRule();
        if (!self)
            co_return;
        m_overrideUntil.reset();
        m_reason = LockReason::manual;
        // The flag is persisted before locking, so start() restores the lock after a restart.
        _storeManualFlag(true);
        co_await _lock(kManualMessage);
        co_return;
    }
    m_reason = LockReason::none;
    _storeManualFlag(false);
    co_await _unlock();
    if (!self)
        co_return;
    // After a manual unlock, the limit and the windows stay suspended for 30 minutes. evaluate
    // then decides at once, and its exceptions reach the caller.
    m_overrideUntil = Clock::current().now().addSecs(kManualUnlockGraceSecs);
    co_await evaluate();
}

QCoro::Task<void> ScheduleEnforcer::grantExtraMinutes(int minutes) {
    if (minutes <= 0)
        co_return;
    m_tracker->addRewardMinutes(minutes);
    _storeManualFlag(false);
    m_reason = LockReason::none;
    m_warned = false;
    const QDateTime now = Clock::current().now();
    // Extra minutes stack on a running override: with one ending at 10:20, granting 15 minutes at
    // 10:05 extends it to 10:35; without one, it runs from now. The minutes also go into the
    // tracker's rewards, which raises the effective limit.
    const QDateTime from = (m_overrideUntil && *m_overrideUntil > now) ? *m_overrideUntil : now;
    m_overrideUntil = from.addSecs(qint64(minutes) * 60);
    co_await evaluate();
}

QCoro::Task<void> ScheduleEnforcer::updateRule(TimeLimitRule rule) {
    QPointer self(this);
    m_rule = std::move(rule);
    // A new rule cancels any running override.
    m_overrideUntil.reset();
    if (m_rule.windowsEnabled && !m_rule.blockedWindows.isEmpty()) {
        co_await PrefsReload::maybe(*m_settings);
        if (!self)
            co_return;
        // With blocked windows on, a persisted manual lock is cleared so that the new schedule
        // takes effect.
        if (m_settings->getBool(kManualLockKey).value_or(false)) {
            _storeManualFlag(false);
            if (m_reason == LockReason::manual)
                m_reason = LockReason::none;
            Log::write(u"Enforcer",
                       QStringLiteral("Đã lưu khung giờ mới → bỏ khóa thủ công cũ để lịch có hiệu lực."));
        }
    }
    // Resetting to none makes the evaluation lock again under any reason that still applies, which
    // reapplies the new rule's kiosk list. If no reason applies, it unlocks.
    m_reason = LockReason::none;
    co_await evaluate();
}
