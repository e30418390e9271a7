/*
 * Keeps the current homework as JSON text under one settings key, and the penalty minutes under
 * one integer key per day. create first lets PrefsReload refresh the settings. After that, every
 * read goes to the settings store, so separate instances see the same state. accruePenalty is
 * meant to be called repeatedly: each call raises today's stored minutes to the current lateness
 * and never lowers them.
 */
#include "homework_store.h"

#include "clock.h"
#include "date_key.h"
#include "json_read.h"
#include "log.h"
#include "prefs_reload.h"
#include "settings_store.h"

#include <algorithm>
#include <limits>

namespace {
const QString kHomeworkKey = QStringLiteral("morvantel_homework");
} // namespace

QCoro::Task<HomeworkStore> HomeworkStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<HomeworkStore> HomeworkStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return HomeworkStore(settings);
}

QString HomeworkStore::penaltyKey(const QDate& date) {
    return QStringLiteral("morvantel_hw_penalty_") + dateKey(date);
}

Homework HomeworkStore::load() const {
    // A missing key, empty text, unparsable JSON or an object that Homework rejects all read as
    // Homework::none().
    const QString text = m_settings->getString(kHomeworkKey).value_or(QString());
    if (text.isEmpty())
        return Homework::none();
    const auto obj = Json::parseObject(text.toUtf8());
    if (!obj)
        return Homework::none();
    return Homework::fromJson(*obj).value_or(Homework::none());
}

QCoro::Task<bool> HomeworkStore::save(const Homework& homework) {
    co_return m_settings->setString(kHomeworkKey, QString::fromUtf8(homework.toJson().toJson()));
}

QCoro::Task<bool> HomeworkStore::clear() {
    co_return m_settings->remove(kHomeworkKey);
}

QCoro::Task<Homework> HomeworkStore::assign(const QString& content, qint64 deadlineAt) {
    const qint64 now = Clock::current().nowMs();
    Homework hw;
    // Unlike the route, this takes an absolute deadline in ms rather than a number of minutes.
    hw.id = QString::number(now);
    hw.content = content;
    hw.status = QStringLiteral("assigned");
    hw.createdAt = now;
    hw.deadlineAt = deadlineAt;
    co_await save(hw);
    co_return hw;
}

QCoro::Task<bool> HomeworkStore::submit() {
    const Homework current = load();
    if (!current.isActive())
        co_return false;
    co_return co_await save(current.copyWith(Clock::current().nowMs()));
}

int HomeworkStore::penaltyMinutesOn(const QDate& date) const {
    const qint64 v = m_settings->getInt(penaltyKey(date)).value_or(0);
    // An out-of-range stored value is clamped, e.g. 5,000,000,000 reads as 2,147,483,647.
    return static_cast<int>(
        std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int HomeworkStore::penaltyMinutesToday() const {
    return penaltyMinutesOn(Clock::current().today());
}

QCoro::Task<int> HomeworkStore::accruePenalty(const Homework& homework) {
    // One reading of the clock, so that the day's key and its midnight cannot straddle a date change.
    const QDateTime now = Clock::current().now();
    const QDate today = now.date();
    const int stored = penaltyMinutesOn(today);
    if (!homework.isActive() || homework.deadlineAt <= 0)
        co_return stored;
    // Example: a deadline of yesterday 20:00 checked at today 00:45 counts from today's midnight
    // and gives 45. A deadline of today 14:00 checked at 14:07:30 gives 450,000 ms, which is 7
    // whole minutes.
    const qint64 start = std::max(homework.deadlineAt, today.startOfDay().toMSecsSinceEpoch());
    const qint64 late = now.toMSecsSinceEpoch() - start;
    if (late <= 0)
        co_return stored;
    const qint64 minutes = std::min<qint64>(late / 60000, std::numeric_limits<int>::max());
    // A larger value already stored for today is kept and returned, so the penalty never shrinks.
    if (stored >= minutes)
        co_return stored;
    // A failed write is only logged. The computed minutes are still returned.
    if (!m_settings->setInt(penaltyKey(today), minutes))
        Log::write(u"HomeworkStore", QStringLiteral("Không ghi được phút phạt của ngày ") + dateKey(today));
    co_return static_cast<int>(minutes);
}
