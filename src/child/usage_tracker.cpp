/*
 * Counts running seconds with a one-second timer and moves each full minute into today's minute
 * total, which is stored per date key beside today's reward minutes. A last-tracked-date key
 * records which day the in-memory counters belong to; _load and _flush compare it with today and
 * start from zero when it differs. Seconds short of a minute stay pending in memory until a flush.
 */
#include "usage_tracker.h"

#include "clock.h"
#include "date_key.h"
#include "log.h"
#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kLastTrackedKey = QStringLiteral("last_tracked_date");

QString minutesKey(const QString& day) {
    return QStringLiteral("usage_") + day + QStringLiteral("_minutes");
}
QString rewardKey(const QString& day) {
    return QStringLiteral("usage_") + day + QStringLiteral("_reward");
}

void log(const QString& message) {
    Log::write(u"UsageTracker", message);
}
} // namespace

UsageTracker::UsageTracker(SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(&settings) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &UsageTracker::_tick);
}

QCoro::Task<std::unique_ptr<UsageTracker>> UsageTracker::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<std::unique_ptr<UsageTracker>> UsageTracker::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    auto tracker = std::make_unique<UsageTracker>(settings);
    tracker->_load();
    co_return tracker;
}

void UsageTracker::_load() {
    const QString today = todayKey();
    // Today's stored values are read first, but they are dropped below when the last tracked date
    // is missing or belongs to another day; the stored keys themselves are left as they are.
    m_minutesToday = static_cast<int>(m_settings->getInt(minutesKey(today)).value_or(0));
    m_rewardMinutes = static_cast<int>(m_settings->getInt(rewardKey(today)).value_or(0));
    const auto last = m_settings->getString(kLastTrackedKey);
    if (!last || *last != today) {
        m_minutesToday = 0;
        m_rewardMinutes = 0;
        m_settings->setString(kLastTrackedKey, today);
    }
}

void UsageTracker::startTracking() {
    // Repeated calls are ignored while counting runs.
    if (m_running)
        return;
    m_running = true;
    m_timer.start();
    log(QStringLiteral("Bắt đầu đếm thời gian."));
}

void UsageTracker::stopTracking() {
    m_timer.stop();
    m_running = false;
    // The final flush keeps the remainder: stopping with 95 pending seconds adds 1 minute and
    // leaves 35 pending.
    _flush();
    log(QStringLiteral("Dừng. Tổng hôm nay: %1 phút.").arg(m_minutesToday + m_pendingSeconds / 60));
}

void UsageTracker::_tick() {
    ++m_pendingSeconds;
    // Every 60th pending second triggers a flush, which moves that minute into the stored total
    // and sets pending back to 0.
    if (m_pendingSeconds % 60 == 0)
        _flush();
}

// The seconds pending across midnight are dropped: they cannot be told apart from the new day's.
bool UsageTracker::_rollOverIfNewDay() {
    const QString today = todayKey();
    // A missing last-date key counts as today, so it never causes a rollover here.
    const QString last = m_settings->getString(kLastTrackedKey).value_or(today);
    if (last == today)
        return false;
    m_minutesToday = 0;
    m_rewardMinutes = 0;
    m_pendingSeconds = 0;
    m_settings->setString(kLastTrackedKey, today);
    return true;
}

void UsageTracker::_flush() {
    // Rolling over first sends the write below to the new day's key with a fresh total, instead of
    // adding to yesterday's.
    _rollOverIfNewDay();
    m_minutesToday += m_pendingSeconds / 60;
    m_pendingSeconds %= 60;
    m_settings->setInt(minutesKey(todayKey()), m_minutesToday);
}

void UsageTracker::addRewardMinutes(int n) {
    m_rewardMinutes += n;
    m_settings->setInt(rewardKey(todayKey()), m_rewardMinutes);
    log(QStringLiteral("+%1 phút thưởng. Tổng thưởng: %2 phút.").arg(n).arg(m_rewardMinutes));
}

void UsageTracker::resetToday() {
    m_pendingSeconds = 0;
    m_minutesToday = 0;
    m_rewardMinutes = 0;
    const QString today = todayKey();
    m_settings->setInt(minutesKey(today), 0);
    m_settings->setInt(rewardKey(today), 0);
    log(QStringLiteral("Đã reset quỹ giờ hôm nay về 0."));
}

void UsageTracker::resetUsageKeepRewards() {
    m_pendingSeconds = 0;
    m_minutesToday = 0;
    // Only the minute key is zeroed; the reward counter and its stored value stay.
    m_settings->setInt(minutesKey(todayKey()), 0);
    log(QStringLiteral("Đặt lại giờ đã dùng, GIỮ %1 phút thưởng.").arg(m_rewardMinutes));
}

OrderedJson UsageTracker::getLast7Days() const {
    OrderedJson days = OrderedJson::array();
    const QDateTime now = Clock::current().now();
    for (int i = 0; i < 7; ++i) {
        // Steps back whole 24-hour spans from now. A date with no stored key reports 0 minutes,
        // and pending seconds that have not been flushed are not included.
        const QDate date = now.addSecs(-qint64(i) * 24 * 3600).date();
        const qint64 minutes = m_settings->getInt(minutesKey(dateKey(date))).value_or(0);
        days.append(OrderedJson::object(
            {{QStringLiteral("date"), date.toString(Qt::ISODate)}, {QStringLiteral("minutes"), minutes}}));
    }
    return days;
}
