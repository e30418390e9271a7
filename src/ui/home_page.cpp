/*
 * Drives the child home screen from a HomeState snapshot that _refresh() reads from the host's
 * services and the stores, and turns it into the texts and flags HomePage.qml binds to. start()
 * does one read, hooks the tray's exit check and the host's link-request prompt, and arms a
 * single-shot refresh timer that each tick re-arms after its read finishes. Each button runs its
 * coroutine through detach(), and after every await the coroutine checks gone() so a destroyed or
 * stopped page goes no further. Each dialog is an open flag plus a finished signal carrying an
 * Answer as int, which the waiting coroutine awaits.
 */
#include "home_page.h"

#include "app_controller.h"
#include "browser_policy_writer.h"
#include "clock.h"
#include "durations.h"
#include "error_text.h"
#include "homework_store.h"
#include "lan_trust_store.h"
#include "learn_config_store.h"
#include "log.h"
#include "online_mode_store.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "tray_service.h"
#include "usage_tracker.h"
#include "version_text.h"
#include "win_native.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Upper bound for the day's total, so a large reward cannot push it without limit.
constexpr int kMaxTotalMinutes = 100000;
constexpr int kFirewallPromptNoticeMs = 5000;
constexpr int kFirewallToolbarNoticeMs = 4000;
// Pause after an elevated system change before re-reading, so the refresh sees the change.
constexpr auto kSettleAfterSystemChange = std::chrono::seconds(2);

const QString kWrongPin = QStringLiteral("PIN không đúng. Vui lòng thử lại.");

void log(const QString& message) {
    Log::write(u"HomePage", message);
}

// The screen is gone, or was stopped and may no longer reach the services.
bool gone(const QPointer<HomePage>& page) {
    // stop() nulls m_host, so an inactive page counts as gone even while the object still exists.
    return !page || !page->isActive();
}

int toInt(HomePage::Answer a) {
    // Answers travel through the int-typed finished signals as their enum values: none 0, no 1,
    // yes 2.
    return int(a);
}

// The tray keeps this as its exit check; the screen may be gone by the time someone picks "exit".
QCoro::Task<bool> confirmThroughPage(QPointer<HomePage> page) {
    // Without a live, started page nothing can ask for the PIN, so exiting is refused.
    if (gone(page))
        co_return false;
    co_return co_await page->_confirmExitWithPin();
}

} // namespace

int HomeState::totalMinutes() const {
    // Summed in 64 bits so reward and penalty cannot overflow int; e.g. limit 120 + reward 15 −
    // penalty 30 = 105, and a penalty larger than limit plus reward gives 0.
    const qint64 total = qint64(rule.dailyLimitMinutes) + rewardMinutes - penaltyMinutes;
    return int(std::clamp<qint64>(total, 0, kMaxTotalMinutes));
}

int HomeState::remainingMinutes() const {
    const int total = totalMinutes();
    // E.g. total 105 and used 110: 105 − 110 = −5 clamps to 0; used 30 leaves 75.
    return std::clamp(total - usedMinutes, 0, total);
}

double HomeState::progress() const {
    const int total = totalMinutes();
    // A total of 0 would divide by zero, so the bar stays empty instead.
    if (total <= 0)
        return 0.0;
    // E.g. used 84 of 105 gives 0.8; overuse is capped at 1.
    return std::clamp(double(usedMinutes) / double(total), 0.0, 1.0);
}

HomePage::HomePage(HomeHost& host, QObject* parent) : QObject(parent), m_host(&host) {
    // Single-shot: each reveal hides the code after kRevealMs unless _togglePairing stops or
    // restarts the countdown first.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kRevealMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_codeRevealed) {
            m_codeRevealed = false;
            Q_EMIT codeRevealedChanged();
        }
    });
    // Single-shot rather than repeating: the next tick is armed only after the previous read has
    // finished, so ticks never overlap.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { detach(_refreshLoopTick()); });
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, &HomePage::dismissNotice);
}

HomePage::~HomePage() {
    // Unhooks the link prompt from the host and stops the timers before the members go away.
    stop();
}

void HomePage::stop() {
    m_refreshTimer.stop();
    m_hideTimer.stop();
    m_noticeTimer.stop();
    // Only start() registers the prompt, so it is cleared only when start() ran.
    if (m_host && m_started)
        m_host->setLinkRequestPrompt({});
    // Nulling the host makes isActive() false, and every waiting coroutine then stops at its next
    // gone() check.
    m_host = nullptr;
}

QString HomePage::_hm(int minutes) {
    return formatDuration(minutes);
}

void HomePage::start() {
    // A second start, or a start after stop(), does nothing.
    if (m_started || !m_host)
        return;
    m_started = true;
    detach(_refresh());
    QPointer<HomePage> self(this);
    // Both callbacks capture a QPointer instead of this, so a call after the page is destroyed
    // finds it null.
    TrayService::instance().setExitCheck([self] { return confirmThroughPage(self); });
    m_host->setLinkRequestPrompt([self](const QVariantMap& payload) {
        if (!gone(self))
            self->_promptLinkRequest(payload);
    });
    m_refreshTimer.start();
}

void HomePage::screenShown() {
    if (m_firewallAsked)
        return;
    m_firewallAsked = true;
    // Asked at most once per page, however often the page reports being shown.
    detach(_maybePromptFirewall());
}

void HomePage::detach(QCoro::Task<void> task) {
    // The task is moved into an immediately invoked coroutine whose try block awaits it, which
    // turns any exception into a log line.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            log(QStringLiteral("Lỗi: ") + describeException(std::current_exception()));
        }
    }(std::move(task));
}

QCoro::Task<void> HomePage::_refreshLoopTick() {
    QPointer self(this);
    // The timer is re-armed only once the read has finished, and never after stop().
    co_await _refresh();
    if (!gone(self))
        m_refreshTimer.start();
}

QCoro::Task<void> HomePage::_refresh() {
    QPointer self(this);
    if (gone(self))
        co_return;
    // Built on a copy so a read that fails or is abandoned partway leaves the shown state
    // untouched.
    HomeState next = m_state;
    try {
        next.rule = m_host->ruleStore().loadRule();
        // A negative usage figure is treated as 0.
        next.usedMinutes = std::max(0, m_host->controller().getTodayUsageMinutes());

        // Each await may outlast the page; the gone() check after it returns before m_host or any
        // member is touched again.
        const OnlineModeStore onlineStore = co_await OnlineModeStore::create();
        if (gone(self))
            co_return;
        next.online = onlineStore.isEnabled();
        next.parentLockedOnline = onlineStore.isLockedByParent();

        const HomeworkStore homeworkStore = co_await HomeworkStore::create();
        if (gone(self))
            co_return;
        next.homework = homeworkStore.load();

        next.firewallOpen = co_await WinNative::instance().hasFirewallRule();
        if (gone(self))
            co_return;

        next.hasPin = co_await m_host->controller().hasPin();
        if (gone(self))
            co_return;

        const LearnConfigStore learnStore = co_await LearnConfigStore::create();
        if (gone(self))
            co_return;
        next.learnEnabled = learnStore.load().enabled();

        next.webFilterApplied = co_await BrowserPolicyWriter::isApplied();
        if (gone(self))
            co_return;

        const auto tracker = co_await UsageTracker::create();
        if (gone(self))
            co_return;
        next.rewardMinutes = tracker->rewardMinutes();

        next.pairingCode = m_host->pairingCode();
    } catch (...) {
        // On any failure the previous state stays and no change signal is emitted.
        log(QStringLiteral("Không đọc được trạng thái: ") + describeException(std::current_exception()));
        co_return;
    }
    // Lock status, lock text and homework penalty are read from the enforcer without awaiting,
    // after all the stores succeeded.
    const ScheduleEnforcer& enforcer = m_host->enforcer();
    next.locked = enforcer.reason() != LockReason::none;
    next.lockText = enforcer.lockReason();
    next.penaltyMinutes = enforcer.homeworkPenaltyMinutes();
    applyState(next);
}

void HomePage::applyState(const HomeState& state) {
    m_state = state;
    Q_EMIT stateChanged();
    Q_EMIT codeRevealedChanged(); // the pairing text follows the code as well as the reveal
}

void HomePage::refresh() {
    detach(_refresh());
}

// ---- Texts ----

QString HomePage::childName() const {
    return m_host ? m_host->childName() : QString();
}

QString HomePage::statusTitle() const {
    return m_state.locked ? QStringLiteral("Máy đang tạm khóa") : QStringLiteral("Con đang được chơi");
}

QString HomePage::statusText() const {
    if (m_state.locked)
        return m_state.lockText.isEmpty() ? QStringLiteral("Hỏi bố mẹ để được mở nhé!") : m_state.lockText;
    return QStringLiteral("Hôm nay đã dùng ") + _hm(m_state.usedMinutes) + QStringLiteral(" / ") +
           _hm(m_state.totalMinutes());
}

QColor HomePage::statusColor() const {
    return m_state.locked ? QColor(0xc6, 0x28, 0x28) : QColor(0x2e, 0x7d, 0x32);
}

QString HomePage::homeworkWaitingText() const {
    return QStringLiteral("⏳ Đã báo bố mẹ — chờ bố mẹ duyệt để mở máy.");
}

QString HomePage::learnButtonText() const {
    return QStringLiteral("Làm bài — chưa có trong phiên bản này");
}

QString HomePage::progressLevel() const {
    // At least 0.9 is "red", at least 0.7 "amber", anything lower "green"; e.g. 0.8 is "amber".
    const double p = progress();
    if (p >= 0.9)
        return QStringLiteral("red");
    if (p >= 0.7)
        return QStringLiteral("amber");
    return QStringLiteral("green");
}

QColor HomePage::progressColor() const {
    // The colour follows the level string, so the two always agree.
    const QString level = progressLevel();
    if (level == QLatin1String("red"))
        return QColor(0xd3, 0x2f, 0x2f);
    if (level == QLatin1String("amber"))
        return QColor(0xef, 0x8f, 0x00);
    return QColor(0x38, 0x8e, 0x3c);
}

QString HomePage::rewardText() const {
    return QStringLiteral("+ ") + _hm(m_state.rewardMinutes);
}

QString HomePage::penaltyText() const {
    return QStringLiteral("− ") + _hm(m_state.penaltyMinutes);
}

bool HomePage::windowsVisible() const {
    // Shown only when the rule lists time windows and they are enabled.
    return !m_state.rule.blockedWindows.isEmpty() && m_state.rule.windowsEnabled;
}

QString HomePage::windowsHeading() const {
    // allowWindowsMode decides whether the listed windows are the only allowed times or blocked
    // times, and the heading follows it.
    return m_state.rule.allowWindowsMode ? QStringLiteral("🕒 Chỉ được dùng trong các khung giờ:")
                                         : QStringLiteral("🕒 Bị khóa trong các khung giờ:");
}

QStringList HomePage::windowChips() const {
    QStringList chips;
    for (const BlockedWindow& w : m_state.rule.blockedWindows)
        chips.append(w.startTime + QStringLiteral("–") + w.endTime);
    return chips;
}

QString HomePage::appsHeading() const {
    return m_state.locked ? QStringLiteral("Đang khóa — con vẫn mở được")
                          : QStringLiteral("Ứng dụng con được dùng");
}

QString HomePage::appsEmptyText() const {
    // Empty when there is an allowed-apps list, since the list itself is shown; otherwise the text
    // depends on the lock and on whether any apps are blocked.
    if (!m_state.rule.allowedApps.isEmpty())
        return {};
    if (m_state.locked)
        return QStringLiteral("Đang khóa nên chưa mở được ứng dụng nào. Hỏi bố mẹ nhé!");
    if (m_state.rule.blockedApps.isEmpty())
        return QStringLiteral("Con dùng được tất cả ứng dụng trong máy.");
    return QStringLiteral("Con dùng được mọi ứng dụng, trừ vài ứng dụng bố mẹ đã tắt.");
}

QString HomePage::appsFooter() const {
    // The footer only accompanies a non-empty allowed list.
    if (m_state.rule.allowedApps.isEmpty())
        return {};
    return m_state.locked ? QStringLiteral("Những ứng dụng này dùng được kể cả lúc bị khóa.")
                          : QStringLiteral("Kể cả khi hết giờ, con vẫn mở được những ứng dụng này.");
}

QString HomePage::lanText() const {
    // Empty once stopped, because the host may no longer be reached.
    if (!m_host)
        return {};
    return m_host->lanIp() + QLatin1Char(':') + QString::number(m_host->lanPort());
}

QString HomePage::firewallText() const {
    return m_state.firewallOpen ? QStringLiteral("✅ Đã mở") : QStringLiteral("❌ Chưa mở — Bấm để mở");
}

QString HomePage::pairingText() const {
    // Masked unless revealed; a revealed empty code shows a dash.
    if (!m_codeRevealed)
        return QStringLiteral("••••••");
    return m_state.pairingCode.isEmpty() ? QStringLiteral("—") : m_state.pairingCode;
}

QString HomePage::pairingEyeTooltip() const {
    return m_codeRevealed ? QStringLiteral("Ẩn mã") : QStringLiteral("Hiện mã (tự che lại sau 30 giây)");
}

QString HomePage::pinText() const {
    return m_state.hasPin ? QStringLiteral("✅ Đã đặt (từ máy phụ huynh)")
                          : QStringLiteral("⚠️ Chưa đặt");
}

QString HomePage::webFilterText() const {
    // Three cases: no policy applied, applied while locked, or applied while unlocked; only the
    // last one matches webFilterIsButton.
    if (!m_state.webFilterApplied)
        return QStringLiteral("✅ Không chặn");
    if (m_state.locked)
        return QStringLiteral("🔒 Đang chặn (đúng — máy đang khóa)");
    return QStringLiteral("⚠️ Còn sót — Bấm để gỡ");
}

QString HomePage::versionText() const {
    return appVersionText();
}

QVariantMap HomePage::currentLinkRequest() const {
    // The oldest pending request is the one shown and answered.
    return m_linkRequests.isEmpty() ? QVariantMap() : m_linkRequests.constFirst();
}

QString HomePage::linkRequestText() const {
    if (m_linkRequests.isEmpty())
        return {};
    const QVariantMap& r = m_linkRequests.constFirst();
    QString label = r.value(QStringLiteral("parentLabel")).toString().trimmed();
    // A blank or whitespace-only label gets a generic name.
    if (label.isEmpty())
        label = QStringLiteral("Máy phụ huynh");
    const QString ip = r.value(QStringLiteral("parentIp")).toString();
    return QStringLiteral("“") + label + QStringLiteral("” (địa chỉ ") + ip +
           QStringLiteral(
               ") muốn kết nối để quản lý máy này.\n\nChỉ bấm “Đồng ý” nếu đó đúng là máy của bố mẹ.");
}

// ---- Notices ----

void HomePage::_snack(const QString& text, bool error, int durationMs) {
    m_noticeText = text;
    m_noticeError = error;
    m_noticeVisible = true;
    m_noticeMs = durationMs;
    // Starting the timer again restarts it, so a new notice gets its full duration.
    m_noticeTimer.start(durationMs);
    Q_EMIT noticeChanged();
}

void HomePage::dismissNotice() {
    // The timer is stopped first so a dismissed notice cannot time out later.
    m_noticeTimer.stop();
    if (!m_noticeVisible)
        return;
    m_noticeVisible = false;
    Q_EMIT noticeChanged();
}

// ---- PIN and leaving ----

void HomePage::setPinDialogOpen(bool open) {
    if (m_pinDialogOpen == open)
        return;
    m_pinDialogOpen = open;
    Q_EMIT pinDialogOpenChanged();
}

QCoro::Task<bool> HomePage::_confirmExitWithPin() {
    QPointer self(this);
    if (gone(self))
        co_return false;
    const bool pinSet = co_await m_host->controller().hasPin();
    if (gone(self))
        co_return false;
    // No PIN set means no check is needed and leaving is allowed.
    if (!pinSet)
        co_return true;
    // The toolbar and the tray may ask at the same time; both then wait for the one dialog.
    setPinDialogOpen(true);
    // Awaits the next pinDialogFinished, and every waiter resumes with that same answer.
    const int answer = co_await qCoro(this, &HomePage::pinDialogFinished);
    if (gone(self))
        co_return false;
    // no comes from a wrong PIN and from cancelPin(), and both show the wrong-PIN notice; none
    // from dismissPin() closes silently.
    if (answer == toInt(Answer::no))
        _snack(kWrongPin, true);
    co_return answer == toInt(Answer::yes);
}

void HomePage::submitPin(const QString& pin) {
    // Ignored while no dialog is open or a check is already running, so repeated submits start a
    // single check.
    if (!m_pinDialogOpen || m_pinChecking)
        return;
    detach(_checkPinAndClose(pin));
}

QCoro::Task<void> HomePage::_checkPinAndClose(QString pin) {
    QPointer self(this);
    if (gone(self))
        co_return;
    m_pinChecking = true;
    Q_EMIT pinCheckingChanged();
    bool ok = false;
    try {
        // Whitespace around the PIN is trimmed, and a check that throws leaves ok false, so it
        // counts as a wrong PIN.
        ok = co_await m_host->controller().checkPin(pin.trimmed());
    } catch (...) {
        log(QStringLiteral("Không kiểm tra được PIN: ") + describeException(std::current_exception()));
    }
    if (gone(self))
        co_return;
    m_pinChecking = false;
    Q_EMIT pinCheckingChanged();
    // The dialog is closed before the answer is emitted, so waiters resume with it already closed.
    setPinDialogOpen(false);
    Q_EMIT pinDialogFinished(toInt(ok ? Answer::yes : Answer::no));
}

void HomePage::cancelPin() {
    if (!m_pinDialogOpen || m_pinChecking)
        return;
    setPinDialogOpen(false);
    Q_EMIT pinDialogFinished(toInt(Answer::no));
}

void HomePage::dismissPin() {
    if (!m_pinDialogOpen || m_pinChecking)
        return;
    setPinDialogOpen(false);
    // none marks a dialog closed without an answer.
    Q_EMIT pinDialogFinished(toInt(Answer::none));
}

void HomePage::setExitConfirmOpen(bool open) {
    if (m_exitConfirmOpen == open)
        return;
    m_exitConfirmOpen = open;
    Q_EMIT exitConfirmOpenChanged();
}

void HomePage::exitApp() {
    detach(_exitApp());
}

QCoro::Task<void> HomePage::_exitApp() {
    QPointer self(this);
    // The PIN comes first, then a separate yes/no confirmation; both must pass before quitting.
    const bool allowed = co_await _confirmExitWithPin();
    if (gone(self) || !allowed)
        co_return;
    setExitConfirmOpen(true);
    const int answer = co_await qCoro(this, &HomePage::exitConfirmFinished);
    if (gone(self) || answer != toInt(Answer::yes))
        co_return;
    co_await TrayService::instance().quitNow();
}

void HomePage::answerExit(bool quit) {
    if (!m_exitConfirmOpen)
        return;
    setExitConfirmOpen(false);
    Q_EMIT exitConfirmFinished(toInt(quit ? Answer::yes : Answer::no));
}

void HomePage::switchRole() {
    detach(_switchRole());
}

QCoro::Task<void> HomePage::_switchRole() {
    QPointer self(this);
    if (gone(self))
        co_return;
    const bool allowed = co_await _confirmExitWithPin();
    if (gone(self) || !allowed)
        co_return;
    // Last step: the host destroys this page while switching, so nothing here may run after it.
    m_host->switchRole();
}

void HomePage::hideToTray() {
    TrayService::instance().hideToTray();
}

// ---- Firewall ----

void HomePage::openFirewall() {
    // The QPointer is passed as the coroutine's parameter by value, so the page can still be
    // checked after the elevated request returns.
    detach([](QPointer<HomePage> self) -> QCoro::Task<void> {
        co_await WinNative::instance().addFirewallRuleElevated();
        if (!gone(self))
            self->_snack(QStringLiteral("Đã yêu cầu mở Firewall (bấm \"Yes\" ở cửa sổ Windows)."), false,
                         kFirewallToolbarNoticeMs);
    }(QPointer<HomePage>(this)));
}

void HomePage::firewallRowPressed() {
    detach(_openFirewallFromRow());
}

QCoro::Task<void> HomePage::_openFirewallFromRow() {
    QPointer self(this);
    co_await WinNative::instance().addFirewallRuleElevated();
    // Waits before re-reading so the firewall row reflects the new rule.
    co_await QCoro::sleepFor(kSettleAfterSystemChange);
    if (!gone(self))
        co_await _refresh();
}

void HomePage::setFirewallPromptOpen(bool open) {
    if (m_firewallPromptOpen == open)
        return;
    m_firewallPromptOpen = open;
    Q_EMIT firewallPromptOpenChanged();
}

QCoro::Task<void> HomePage::_maybePromptFirewall() {
    QPointer self(this);
    // The prompt opens only when the rule is missing.
    const bool hasRule = co_await WinNative::instance().hasFirewallRule();
    if (gone(self) || hasRule)
        co_return;
    setFirewallPromptOpen(true);
    const int answer = co_await qCoro(this, &HomePage::firewallPromptFinished);
    if (gone(self) || answer != toInt(Answer::yes))
        co_return;
    co_await WinNative::instance().addFirewallRuleElevated();
    if (!gone(self))
        _snack(QStringLiteral(
                   "Đã yêu cầu mở Firewall. Nếu bạn vừa bấm \"Yes\", phụ huynh kết nối lại được rồi."),
               false, kFirewallPromptNoticeMs);
}

void HomePage::answerFirewallPrompt(bool open) {
    if (!m_firewallPromptOpen)
        return;
    setFirewallPromptOpen(false);
    Q_EMIT firewallPromptFinished(toInt(open ? Answer::yes : Answer::no));
}

// ---- Online mode and pairing code ----

void HomePage::setOnline(bool online) {
    detach(_setOnline(online));
}

QCoro::Task<void> HomePage::_setOnline(bool online) {
    QPointer self(this);
    if (gone(self))
        co_return;
    // While the parent locks online mode, the toggle does nothing.
    if (m_state.parentLockedOnline)
        co_return;
    co_await m_host->setOnline(online);
    if (gone(self))
        co_return;
    _snack(online ? QStringLiteral("Đã bật Online — đọc mã ghép cho bố mẹ nhập.")
                  : QStringLiteral("Đã tắt Online."));
    co_await _refresh();
}

void HomePage::_togglePairing() {
    // Any running countdown is cancelled, and a new reveal starts a fresh kRevealMs countdown.
    m_hideTimer.stop();
    m_codeRevealed = !m_codeRevealed;
    if (m_codeRevealed)
        m_hideTimer.start();
    Q_EMIT codeRevealedChanged();
}

// ---- Web filter ----

void HomePage::clearWebFilter() {
    detach(_clearWebFilter());
}

QCoro::Task<void> HomePage::_clearWebFilter() {
    QPointer self(this);
    co_await BrowserPolicyWriter::clear();
    co_await QCoro::sleepFor(kSettleAfterSystemChange);
    if (!gone(self))
        co_await _refresh();
}

// ---- Homework and lessons ----

void HomePage::submitHomework() {
    detach(_submitHomework());
}

QCoro::Task<void> HomePage::_submitHomework() {
    QPointer self(this);
    if (gone(self))
        co_return;
    HomeworkStore store = co_await HomeworkStore::create();
    if (gone(self))
        co_return;
    const Homework homework = store.load();
    // Only an active homework can be submitted.
    if (!homework.isActive())
        co_return;
    // Saves a copy of the homework made with the current time from the clock.
    co_await store.save(homework.copyWith(Clock::current().nowMs()));
    if (gone(self))
        co_return;
    try {
        // Re-evaluates the lock right away; a failure is only logged, and the screen is refreshed
        // anyway.
        co_await m_host->enforcer().evaluate();
    } catch (...) {
        log(QStringLiteral("Lỗi đánh giá sau khi nộp bài: ") + describeException(std::current_exception()));
    }
    if (!gone(self))
        co_await _refresh();
}

void HomePage::openLessons() {
    _snack(QStringLiteral("Bài học chưa có trong phiên bản này."));
}

// ---- LAN link requests ----

void HomePage::_promptLinkRequest(const QVariantMap& payload) {
    const QString ip = payload.value(QStringLiteral("parentIp")).toString();
    // Requests without a parent address are dropped.
    if (ip.isEmpty())
        return;
    // The window is brought forward for every request that has an address.
    TrayService::instance().showFromTray();
    // A parent that asks again replaces its earlier question instead of queueing a second one.
    for (qsizetype i = 0; i < m_linkRequests.size(); ++i) {
        if (m_linkRequests.at(i).value(QStringLiteral("parentIp")).toString() == ip) {
            m_linkRequests[i] = payload;
            Q_EMIT linkRequestChanged();
            return;
        }
    }
    m_linkRequests.append(payload);
    Q_EMIT linkRequestChanged();
}

void HomePage::answerLinkRequest(bool approve) {
    if (m_linkRequests.isEmpty())
        return;
    // The shown request is removed before approval runs, so the next one appears even if approval
    // fails.
    const QVariantMap request = m_linkRequests.takeFirst();
    Q_EMIT linkRequestChanged();
    if (approve)
        detach(_approveLink(request.value(QStringLiteral("parentIp")).toString()));
}

QCoro::Task<void> HomePage::_approveLink(QString parentIp) {
    QPointer self(this);
    LanTrustStore trust = co_await LanTrustStore::create();
    const bool ok = co_await trust.approve(parentIp);
    // The approval runs to its end even if the page is gone; only the notice is skipped.
    if (gone(self))
        co_return;
    // The notice reports whether the approval was saved; on failure it asks the parent to send the
    // request again.
    if (ok)
        _snack(QStringLiteral("Đã cho phép máy phụ huynh ") + parentIp + QStringLiteral(" kết nối."));
    else
        _snack(QStringLiteral("Không lưu được sự đồng ý. Hãy bảo bố mẹ gửi yêu cầu lại."), true);
}
