/*
 * Drives enforcement on the child PC from a one-second QTimer. Each tick reads the foreground
 * executable and records it as seen. It counts a used second unless the program is a system one or
 * allowed, then minimises the window when _shouldBlock says so. The lock state and the three name
 * lists are held in memory as lower-case sets and mirrored to the settings store under win_* keys,
 * which init reads back before the timer starts. Used seconds gather in m_pendingUsedSeconds and
 * are added to a per-day key in batches. getTodayUsageMinutes reports that total plus the pending
 * part, measured from a reset anchor.
 */
#include "app_controller.h"

#include "clock.h"
#include "controller_block_state.h"
#include "date_key.h"
#include "installed_app.h"
#include "log.h"
#include "secure_backup.h"
#include "settings_store.h"
#include "time_limit_rule.h"
#include "usage_anchor_store.h"
#include "win_app_scanner.h"
#include "win_native.h"

#include <QPointer>
#include <algorithm>
#include <exception>

namespace {
const QString kLocked = QStringLiteral("win_locked");
const QString kKiosk = QStringLiteral("win_kiosk");
const QString kBlocked = QStringLiteral("win_blocked");
const QString kAllowed = QStringLiteral("win_allowed");
const QString kBrowserRedirect = QStringLiteral("win_browser_redirect");
const QString kMasterDisabled = QStringLiteral("win_master_disabled");
// The day the used-seconds counter belongs to; when it differs from today, _flushUsedSeconds
// restarts that day's counter and the anchor base.
const QString kUsedDate = QStringLiteral("win_used_date");
// kAnchorLast holds the last anchor read from UsageAnchorStore, and kAnchorBase holds the
// used-seconds total at the moment that anchor changed; minutes are reported relative to the base.
const QString kAnchorLast = QStringLiteral("win_anchor_last");
const QString kAnchorBase = QStringLiteral("win_anchor_base");
const QString kPinHash = QStringLiteral("win_pin_h");
// A plain PIN stored in this key is replaced by its hash the first time _pinHash reads it.
const QString kLegacyPin = QStringLiteral("win_pin");
const QString kGuard = QStringLiteral("win_guard");

// A flush is due once this many seconds are pending or this many seconds have passed since the
// last flush, whichever comes first.
constexpr int kFlushEverySeconds = 15;
// The reported minutes are clamped to the range 0..100000.
constexpr qint64 kMaxUsedMinutes = 100000;

// Builds the key of one day's used-seconds total from the prefix followed by the todayKey text.
QString usedKey(const QString& day) {
    return QStringLiteral("win_used_") + day;
}

void log(const QString& message) {
    Log::write(u"AppController", message);
}

// Both texts are hex digests of one fixed length, so only the contents may leak nothing through timing.
bool sameDigest(const QString& a, const QString& b) {
    // Different lengths return at once; only the comparison of equal-length contents is kept free
    // of early exits.
    if (a.size() != b.size())
        return false;
    // ORing every XOR keeps the loop running over all characters, so its time does not depend on
    // where the first difference is; the result is zero only when every pair matched.
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}
} // namespace

AppController::AppController(SettingsStore* settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_lastUsedFlush(Clock::current().now()) {
    m_monitor.setInterval(1000);
    // Each timeout starts a new tick without waiting for the previous tick's awaited flush to
    // finish.
    connect(&m_monitor, &QTimer::timeout, this, &AppController::_startTick);
}

AppController::~AppController() = default;

// Falls back to the shared store lazily and caches the pointer, so a controller built without a
// store touches the shared one only on first use.
SettingsStore& AppController::settings() {
    if (!m_settings)
        m_settings = &SettingsStore::shared();
    return *m_settings;
}

const QStringList& AppController::systemExecutables() {
    // Compared against lower-cased foreground names, so every entry is lower case; these programs
    // are never counted and never minimised.
    static const QStringList names{
        QStringLiteral("explorer.exe"),      QStringLiteral("searchhost.exe"),
        QStringLiteral("searchapp.exe"),     QStringLiteral("startmenuexperiencehost.exe"),
        QStringLiteral("textinputhost.exe"), QStringLiteral("shellexperiencehost.exe"),
        QStringLiteral("lockapp.exe"),       QStringLiteral("dwm.exe"),
        QStringLiteral("sihost.exe"),        QStringLiteral("ctfmon.exe"),
        QStringLiteral("morvantel_win.exe"), QStringLiteral("applicationframehost.exe"),
    };
    return names;
}

bool AppController::isSystemExe(const QString& exe) {
    // Built once on the first call; lookups are exact and case-sensitive, which is why callers
    // pass lower-case names.
    static const QSet<QString> set(systemExecutables().cbegin(), systemExecutables().cend());
    return set.contains(exe);
}

// Lower-cases every entry on the way in, so names that differ only in case collapse to one and
// later checks ignore the case the parent sent.
QSet<QString> AppController::lowerSet(const QStringList& names) {
    QSet<QString> out;
    for (const QString& n : names)
        out.insert(n.toLower());
    return out;
}

// Sorted so that the stored list has a stable order that does not depend on QSet's hashing.
QStringList AppController::sortedList(const QSet<QString>& set) {
    QStringList out(set.cbegin(), set.cend());
    out.sort();
    return out;
}

// Reloads the store before reading; a missing key gives unlocked, no kiosk, or an empty list.
QCoro::Task<void> AppController::init() {
    SettingsStore& s = settings();
    s.reload();
    m_locked = s.getBool(kLocked).value_or(false);
    m_kiosk = s.getBool(kKiosk).value_or(false);
    m_blockedSet = lowerSet(s.getStringList(kBlocked).value_or(QStringList()));
    m_allowedSet = lowerSet(s.getStringList(kAllowed).value_or(QStringList()));
    m_browserRedirect = lowerSet(s.getStringList(kBrowserRedirect).value_or(QStringList()));
    // The monitor starts only after the lists are loaded, so the very first tick already enforces
    // them.
    m_monitor.start();
    co_return;
}

QCoro::Task<void> AppController::stopAndRelease() {
    m_monitor.stop();
    // The flush can suspend; if the controller is deleted meanwhile, the guard makes the coroutine
    // return without touching members.
    QPointer self(this);
    co_await _flushUsedSeconds();
    if (!self)
        co_return;
    // Clears the lock, the kiosk flag and the in-memory block list, and stores only the lock and
    // kiosk flags as off; the allowed and redirect sets stay as they were.
    m_locked = false;
    m_kiosk = false;
    m_blockedSet.clear();
    settings().setBool(kLocked, false);
    settings().setBool(kKiosk, false);
}

// Nothing is minimised here; the next tick applies the lock.
void AppController::lockDevice() {
    m_locked = true;
    settings().setBool(kLocked, true);
}

void AppController::unlockDevice() {
    m_locked = false;
    settings().setBool(kLocked, false);
}

// Read from the store on every call, which includes every tick, so a value written through the
// store takes effect within a second.
bool AppController::isMasterDisabled() {
    return settings().getBool(kMasterDisabled).value_or(false);
}

QCoro::Task<void> AppController::setKioskMode(const QStringList& apps, bool enabled) {
    m_kiosk = enabled;
    // The allowed set is replaced even when kiosk mode is off, because it still exempts apps from
    // counting and decides what runs while locked.
    m_allowedSet = lowerSet(apps);
    settings().setBool(kKiosk, enabled);
    settings().setStringList(kAllowed, sortedList(m_allowedSet));
    co_return;
}

void AppController::_storeBlocked() {
    settings().setStringList(kBlocked, sortedList(m_blockedSet));
}

void AppController::syncBlockList(const QStringList& apps) {
    // Replaces the set rather than merging, so any name absent from apps becomes unblocked.
    m_blockedSet = lowerSet(apps);
    _storeBlocked();
}

// Returns true in every case; the name is stored lower-cased.
bool AppController::blockApp(const QString& name) {
    m_blockedSet.insert(name.toLower());
    _storeBlocked();
    return true;
}

bool AppController::unblockApp(const QString& name) {
    m_blockedSet.remove(name.toLower());
    _storeBlocked();
    return true;
}

// The allowed list restricts the desktop only while locked; unlocked it still keeps those apps uncounted.
QCoro::Task<void> AppController::applyRule(const TimeLimitRule& rule) {
    syncBlockList(rule.blockedApps);
    co_await setKioskMode(rule.allowedApps, m_locked && rule.kioskMode);
}

QCoro::Task<QString> AppController::getForegroundApp() {
    co_return WinNative::instance().foregroundExe();
}

// Lists only the names seen in the foreground since start, each with 0 minutes, because no per-app
// time is kept.
OrderedJson AppController::getUsageReport() {
    const QString current = WinNative::instance().foregroundExe();
    OrderedJson apps = OrderedJson::array();
    for (const QString& name : std::as_const(m_seenApps))
        apps.append(OrderedJson::object({{QStringLiteral("package"), name},
                                         {QStringLiteral("appName"), name},
                                         {QStringLiteral("minutes"), 0}}));
    return OrderedJson::object(
        {{QStringLiteral("hasPermission"), true},
         {QStringLiteral("currentApp"),
          OrderedJson::object({{QStringLiteral("package"), current}, {QStringLiteral("appName"), current}})},
         {QStringLiteral("apps"), std::move(apps)}});
}

void AppController::setBrowserRedirectPackages(const QStringList& names) {
    m_browserRedirect = lowerSet(names);
    settings().setStringList(kBrowserRedirect, sortedList(m_browserRedirect));
}

QCoro::Task<QStringList> AppController::getInstalledApps() {
    co_return co_await WinAppScanner::getInstalledApps(m_seenApps);
}

QCoro::Task<QList<InstalledApp>> AppController::getDetailedApps() {
    co_return co_await WinAppScanner::getDetailedApps(std::make_shared<ControllerBlockState>(this));
}

// Checks run in this order. System programs are never blocked. While locked, everything else is
// blocked unless it is on a non-empty allowed list. With kiosk mode on and a non-empty allowed
// list, everything not allowed is blocked. Otherwise only the block list decides. Example: locked
// with allowed {calc.exe}: calc.exe runs, notepad.exe is minimised and explorer.exe is left alone.
bool AppController::_shouldBlock(const QString& exe) const {
    if (isSystemExe(exe))
        return false;
    if (m_locked)
        return m_allowedSet.isEmpty() || !m_allowedSet.contains(exe);
    // With kiosk mode on and an empty allowed list, the check falls through to the block list.
    if (m_kiosk && !m_allowedSet.isEmpty())
        return !m_allowedSet.contains(exe);
    return m_blockedSet.contains(exe);
}

void AppController::_startTick() {
    // A tick is fire-and-forget: it catches its own errors, and the task frees itself when it ends.
    _tick();
}

QCoro::Task<void> AppController::_tick() {
    QPointer self(this);
    try {
        // While master-disabled, nothing is recorded, counted or minimised.
        if (isMasterDisabled())
            co_return;
        // Lower-cased once so that every set lookup below matches the stored names; an empty name
        // ends the tick.
        const QString exe = WinNative::instance().foregroundExe().toLower();
        if (exe.isEmpty())
            co_return;
        // The set gives quick duplicate checks while the list keeps the first-seen order.
        if (!m_seenSet.contains(exe)) {
            m_seenSet.insert(exe);
            m_seenApps.append(exe);
        }
        // Blocked apps are still counted: the second is added before the window is minimised.
        if (!isSystemExe(exe) && !m_allowedSet.contains(exe)) {
            co_await _incUsedSecond();
            // The flush may have suspended; if the controller is gone, the tick ends without
            // touching it.
            if (!self)
                co_return;
        }
        // The window is minimised again on every tick for as long as the program stays in the
        // foreground.
        if (_shouldBlock(exe))
            WinNative::instance().minimizeForeground();
    } catch (const std::exception& e) {
        // The error is logged only if the controller still exists; anything that is not a
        // std::exception is dropped silently.
        if (self)
            log(QStringLiteral("Lỗi theo dõi: ") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

QCoro::Task<void> AppController::_incUsedSecond() {
    // Example: the 15th pending second makes the flush due; after a pause, a single second counted
    // 20 seconds after the last flush flushes at once.
    ++m_pendingUsedSeconds;
    const bool due = m_pendingUsedSeconds >= kFlushEverySeconds ||
                     m_lastUsedFlush.secsTo(Clock::current().now()) >= kFlushEverySeconds;
    if (due)
        co_await _flushUsedSeconds();
}

QCoro::Task<void> AppController::_flushUsedSeconds() {
    // With nothing pending, the flush timestamp is left unchanged.
    if (m_pendingUsedSeconds == 0)
        co_return;
    const int taken = m_pendingUsedSeconds;
    // Zeroes the counter and restarts the 15-second window before writing the store.
    m_pendingUsedSeconds = 0;
    m_lastUsedFlush = Clock::current().now();
    SettingsStore& s = settings();
    const QString today = todayKey();
    // On the first flush of a new day, the date is switched and that day's total and the anchor
    // base start at 0. Seconds still pending across midnight are all added to the new day.
    if (s.getString(kUsedDate).value_or(QString()) != today) {
        s.setString(kUsedDate, today);
        s.setInt(usedKey(today), 0);
        s.setInt(kAnchorBase, 0);
    }
    s.setInt(usedKey(today), s.getInt(usedKey(today)).value_or(0) + taken);
    co_return;
}

int AppController::getTodayUsageMinutes() {
    try {
        SettingsStore& s = settings();
        // Today's stored seconds plus those not yet flushed, so the report is current to the
        // second.
        const qint64 total = s.getInt(usedKey(todayKey())).value_or(0) + m_pendingUsedSeconds;
        const qint64 anchor = UsageAnchorStore(s).anchorMs();
        // When the anchor changes, the current total becomes the new base and minutes restart at
        // 0. Example: the total is 5400 s when the anchor changes, so the base becomes 5400 and
        // the report is 0; at 5490 s the report is (5490−5400)/60 = 1.
        if (anchor != s.getInt(kAnchorLast).value_or(0)) {
            s.setInt(kAnchorLast, anchor);
            s.setInt(kAnchorBase, total);
        }
        const qint64 base = s.getInt(kAnchorBase).value_or(0);
        // Integer division truncates to whole minutes; a negative difference reports 0.
        return static_cast<int>(std::clamp<qint64>((total - base) / 60, 0, kMaxUsedMinutes));
    } catch (...) {
        // Any exception reports 0 minutes.
        return 0;
    }
}

// Looks in this order: the stored hash; then a legacy plain PIN, which is hashed, stored, removed
// and mirrored; then the hash in SecureBackup, which is copied back into the store; otherwise an
// empty text, meaning no PIN is set.
QCoro::Task<QString> AppController::_pinHash() {
    SettingsStore& s = settings();
    const QString stored = s.getString(kPinHash).value_or(QString());
    if (!stored.isEmpty())
        co_return stored;
    const QString legacy = s.getString(kLegacyPin).value_or(QString());
    if (!legacy.isEmpty()) {
        const QString hash = SecureBackup::hashPin(legacy);
        s.setString(kPinHash, hash);
        s.remove(kLegacyPin);
        SecureBackup::savePinHash(hash);
        log(QStringLiteral("Đã nâng cấp PIN cũ sang dạng băm."));
        co_return hash;
    }
    if (const auto mirrored = SecureBackup::readPinHash(); mirrored && !mirrored->isEmpty()) {
        s.setString(kPinHash, *mirrored);
        log(QStringLiteral("Prefs mất PIN — đã phục hồi từ bản sao HKLM."));
        co_return *mirrored;
    }
    co_return QString();
}

QCoro::Task<bool> AppController::hasPin() {
    co_return !(co_await _pinHash()).isEmpty();
}

QCoro::Task<bool> AppController::checkPin(const QString& pin) {
    const QString stored = co_await _pinHash();
    // With no PIN set, every PIN is refused.
    if (stored.isEmpty())
        co_return false;
    co_return sameDigest(stored, SecureBackup::hashPin(pin));
}

QCoro::Task<bool> AppController::setPin(const QString& pin) {
    SettingsStore& s = settings();
    // Kept as an optional so that "no hash before" is restored by removing the key rather than by
    // writing an empty value.
    const auto previous = s.getString(kPinHash);
    const QString hash = SecureBackup::hashPin(pin);
    if (!s.setString(kPinHash, hash)) {
        // The store keeps an unsaved value in memory; put the old one back so that the PIN in force is
        // the one the parent is told about.
        if (previous)
            s.setString(kPinHash, *previous);
        else
            s.remove(kPinHash);
        log(QStringLiteral("Không lưu được PIN."));
        co_return false;
    }
    // The legacy PIN is removed and the hash mirrored only after the new hash was written
    // successfully.
    s.remove(kLegacyPin);
    SecureBackup::savePinHash(hash);
    co_return true;
}

bool AppController::isAppGuardActive() {
    return settings().getBool(kGuard).value_or(false);
}

void AppController::setAppGuard() {
    // The flag is only ever set here, never cleared, and it is also saved through SecureBackup.
    settings().setBool(kGuard, true);
    SecureBackup::saveGuard();
}

bool AppController::requestUninstall(const QString&) {
    // Always false on this platform, so the uninstall route answers 403.
    return false;
}
std::optional<QJsonObject> AppController::getPendingApproval() {
    return std::nullopt;
}
std::optional<QJsonValue> AppController::rawInvoke(const QString&) {
    return std::nullopt;
}
void AppController::approveUninstall() {}
void AppController::denyUninstall() {}

void AppController::warnChild(const QString& message) {
    // Without a hook, the warning is dropped.
    if (m_warningHook)
        m_warningHook(message);
}
