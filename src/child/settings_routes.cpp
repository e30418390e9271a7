/*
 * HTTP handlers for the parent's settings on this PC. Most follow one shape: parse the body, check
 * it, open the store they need by awaiting its create(), write, send an event to listeners and
 * reply with a message or a JSON object. A guarded server pointer is taken before the first await
 * and checked after each one. An invalid browser policy or learning configuration throws with the
 * parser's error text instead of returning a reply. Saving the browser policy also applies it to
 * the browsers and keeps the list of other browsers on the rule's block list in step with its
 * flags.
 */
#include "settings_routes.h"

#include "app_controller.h"
#include "browser_policy_store.h"
#include "browser_policy_writer.h"
#include "child_guard_store.h"
#include "child_pin_guard.h"
#include "child_server.h"
#include "child_ui_settings_store.h"
#include "learn_config_store.h"
#include "online_mode_store.h"
#include "ordered_json.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "time_limit_rule.h"
#include "usage_tracker.h"

#include <QVariantMap>
#include <stdexcept>

const QStringList& SettingsRoutes::otherBrowsers() {
    // Built once, on the first call. Blocking and unblocking use this same list, so what one adds
    // the other removes.
    static const QStringList names{
        QStringLiteral("opera.exe"),
        QStringLiteral("launcher.exe"),
        QStringLiteral("brave.exe"),
        QStringLiteral("vivaldi.exe"),
        QStringLiteral("browser.exe"),
        QStringLiteral("coccoc.exe"),
        QStringLiteral("iexplore.exe"),
        QStringLiteral("tor.exe"),
        QStringLiteral("firefox portable.exe"),
        QStringLiteral("chrome portable.exe"),
        QStringLiteral("maxthon.exe"),
        QStringLiteral("ucbrowser.exe"),
        QStringLiteral("yandex.exe"),
        QStringLiteral("palemoon.exe"),
        QStringLiteral("waterfox.exe"),
    };
    return names;
}

QCoro::Task<HttpReply> SettingsRoutes::getBrowserPolicy(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    const BrowserPolicyStore store = co_await BrowserPolicyStore::create();
    ensureAlive(server);
    co_return reply(store.load().toJson());
}

QCoro::Task<HttpReply> SettingsRoutes::setBrowserPolicy(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    QString readError;
    const std::optional<BrowserPolicy> policy = BrowserPolicy::fromJson(body, &readError);
    // fromJson fills readError when it fails, and that text becomes the exception message.
    if (!policy)
        throw std::runtime_error(readError.toStdString());
    const QPointer<ChildServer> server = alive();
    BrowserPolicyStore store = co_await BrowserPolicyStore::create();
    ensureAlive(server);
    requireStored(co_await store.save(*policy), "chính sách trình duyệt");
    ensureAlive(server);
    co_await BrowserPolicyWriter::syncForLockState(isLocked(), true);
    ensureAlive(server);
    // Other browsers are blocked only when the filter is on and blocking them is asked for.
    // Turning either flag off removes every one of them from the block list.
    co_await _syncBrowserBlocking(policy->enabled && policy->blockOtherBrowsers);
    ensureAlive(server);
    co_return message(QStringLiteral("Đã cập nhật trình duyệt an toàn (áp policy Chrome/Edge/Firefox)."));
}

QCoro::Task<void> SettingsRoutes::_syncBrowserBlocking(bool block) {
    const QPointer<ChildServer> server = alive();
    // Names are added or removed one at a time with an await each, and the server is checked after
    // each, so stopping part way leaves the list partly changed.
    for (const QString& name : otherBrowsers()) {
        if (block)
            co_await ruleStore().addBlockedApp(name);
        else
            co_await ruleStore().removeBlockedApp(name);
        ensureAlive(server);
    }
    // The controller gets the whole block list reloaded from the store after the edits, including
    // apps the parent blocked by hand, not only the browser names.
    controller().syncBlockList(ruleStore().loadRule().blockedApps);
    // While blocking, the redirect packages are the browser list; otherwise the list is empty.
    controller().setBrowserRedirectPackages(block ? otherBrowsers() : QStringList());
}

QCoro::Task<HttpReply> SettingsRoutes::getLearnConfig(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    const LearnConfigStore store = co_await LearnConfigStore::create();
    ensureAlive(server);
    co_return reply(store.load().toJson());
}

QCoro::Task<HttpReply> SettingsRoutes::setLearnConfig(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    QString readError;
    const std::optional<LearnConfig> config = LearnConfig::fromJson(body, &readError);
    if (!config)
        throw std::runtime_error(readError.toStdString());
    const QPointer<ChildServer> server = alive();
    LearnConfigStore store = co_await LearnConfigStore::create();
    ensureAlive(server);
    requireStored(co_await store.save(*config), "cấu hình học");
    ensureAlive(server);
    co_return message(QStringLiteral("Đã cập nhật cấu hình học để được chơi."));
}

QCoro::Task<HttpReply> SettingsRoutes::parentLock(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    OnlineModeStore online = co_await OnlineModeStore::create();
    ensureAlive(server);
    // Linking to the parent also hides the role switch and the pairing code, each written to its
    // store in turn.
    co_await online.setParentLinked();
    ensureAlive(server);
    ChildUiSettingsStore ui = co_await ChildUiSettingsStore::create();
    ensureAlive(server);
    co_await ui.setShowRoleSwitch(false);
    ensureAlive(server);
    co_await ui.setShowPairingCode(false);
    ensureAlive(server);
    emitEvent(QStringLiteral("parent_linked"));
    co_return message(QStringLiteral("Đã liên kết phụ huynh."));
}

QCoro::Task<HttpReply> SettingsRoutes::appGuard(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // The flag defaults to on when the body leaves it out.
    bool active = boolField(body, QStringLiteral("active"), true);
    const QPointer<ChildServer> server = alive();
    // Exit protection without a PIN would lock the child in with no way out for anyone.
    if (active) {
        const bool hasPin = co_await controller().hasPin();
        ensureAlive(server);
        // A request to enable is turned into disabling. The event and the reply report the value
        // actually stored, so the parent can see the guard stayed off.
        if (!hasPin)
            active = false;
    }
    ChildGuardStore guard = co_await ChildGuardStore::create();
    ensureAlive(server);
    co_await guard.setActive(active);
    ensureAlive(server);
    emitEvent(QStringLiteral("app_guard"), QVariantMap{{QStringLiteral("active"), active}});
    co_return reply(OrderedJson::object({
        {QStringLiteral("message"), active ? QStringLiteral("Đã khóa thoát app trên máy trẻ")
                                           : QStringLiteral("Đã cho phép thoát app trên máy trẻ")},
        {QStringLiteral("appGuardActive"), active},
    }));
}

QCoro::Task<HttpReply> SettingsRoutes::permissions(const HttpRequest&) {
    // Any answer that is not a JSON object, including no answer at all, becomes an empty
    // permissions object.
    const std::optional<QJsonValue> answer = controller().rawInvoke(QStringLiteral("getPermissions"));
    const OrderedJson permissions =
        answer && answer->isObject() ? OrderedJson::fromQt(*answer) : OrderedJson::object();
    co_return reply(OrderedJson::object({{QStringLiteral("permissions"), permissions}}));
}

QCoro::Task<HttpReply> SettingsRoutes::remoteSettings(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    const OnlineModeStore online = co_await OnlineModeStore::create();
    ensureAlive(server);
    const ChildUiSettingsStore ui = co_await ChildUiSettingsStore::create();
    ensureAlive(server);
    const bool guardActive = co_await ChildPinGuard::isGuardActiveOnDevice();
    ensureAlive(server);
    // The rule is read from the store, so the reply shows the stored windows and limit.
    const TimeLimitRule rule = ruleStore().loadRule();
    const UsageTracker& t = tracker();
    OrderedJson windows = OrderedJson::array();
    for (const BlockedWindow& w : rule.blockedWindows)
        windows.append(w.toJson());
    // usedTodayMinutes adds the seconds not yet counted, in whole minutes rounded down: 42 minutes
    // plus 150 pending seconds reports 44.
    co_return reply(OrderedJson::object({
        {QStringLiteral("parentLinked"), online.isLockedByParent()},
        {QStringLiteral("onlineEnabled"), online.isEnabled()},
        {QStringLiteral("showRoleSwitch"), ui.showRoleSwitch()},
        {QStringLiteral("showPairingCode"), ui.showPairingCode()},
        {QStringLiteral("appGuardActive"), guardActive},
        {QStringLiteral("childName"), m_server._childName()},
        {QStringLiteral("dailyLimitMinutes"), rule.dailyLimitMinutes},
        {QStringLiteral("usedTodayMinutes"), t.minutesToday() + t.pendingSeconds() / 60},
        {QStringLiteral("blockedWindows"), std::move(windows)},
        {QStringLiteral("allowWindowsMode"), rule.allowWindowsMode},
    }));
}

QCoro::Task<HttpReply> SettingsRoutes::setOnline(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // Online defaults to on when the body leaves the field out.
    const bool enabled = boolField(body, QStringLiteral("enabled"), true);
    const QPointer<ChildServer> server = alive();
    OnlineModeStore online = co_await OnlineModeStore::create();
    ensureAlive(server);
    co_await online.setEnabledRemote(enabled);
    ensureAlive(server);
    emitEvent(QStringLiteral("online_changed"), QVariantMap{{QStringLiteral("enabled"), enabled}});
    co_return reply(OrderedJson::object({
        {QStringLiteral("message"),
         enabled ? QStringLiteral("Đã bật Online") : QStringLiteral("Đã tắt Online")},
        {QStringLiteral("onlineEnabled"), enabled},
    }));
}

QCoro::Task<HttpReply> SettingsRoutes::showRoleSwitch(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // Show defaults to off, so a body without the field hides the button.
    const bool show = boolField(body, QStringLiteral("show"), false);
    const QPointer<ChildServer> server = alive();
    ChildUiSettingsStore ui = co_await ChildUiSettingsStore::create();
    ensureAlive(server);
    co_await ui.setShowRoleSwitch(show);
    ensureAlive(server);
    emitEvent(QStringLiteral("ui_settings"), QVariantMap{{QStringLiteral("showRoleSwitch"), show}});
    co_return reply(OrderedJson::object({
        {QStringLiteral("message"), show ? QStringLiteral("Đã hiện nút đổi vai trò trên máy trẻ")
                                         : QStringLiteral("Đã ẩn nút đổi vai trò trên máy trẻ")},
        {QStringLiteral("showRoleSwitch"), show},
    }));
}

QCoro::Task<HttpReply> SettingsRoutes::showPairingCode(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // As with the role switch, a body without the field hides the code.
    const bool show = boolField(body, QStringLiteral("show"), false);
    const QPointer<ChildServer> server = alive();
    ChildUiSettingsStore ui = co_await ChildUiSettingsStore::create();
    ensureAlive(server);
    co_await ui.setShowPairingCode(show);
    ensureAlive(server);
    emitEvent(QStringLiteral("ui_settings"), QVariantMap{{QStringLiteral("showPairingCode"), show}});
    co_return reply(OrderedJson::object({
        {QStringLiteral("message"), show ? QStringLiteral("Đã hiện mã ghép trên máy trẻ")
                                         : QStringLiteral("Đã ẩn mã ghép trên máy trẻ")},
        {QStringLiteral("showPairingCode"), show},
    }));
}

QCoro::Task<HttpReply> SettingsRoutes::childName(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // A missing name and a name of only spaces both trim to empty and get 400; the trimmed name is
    // what is stored and echoed.
    const QString name = stringField(body, QStringLiteral("name")).value_or(QString()).trimmed();
    if (name.isEmpty())
        co_return error(400, QStringLiteral("Tên không được để trống."));
    const QPointer<ChildServer> server = alive();
    requireStored(co_await ruleStore().saveChildName(name), "tên của bé");
    ensureAlive(server);
    // The callback is optional. When it is set, it runs after the save and before the event, and
    // the reply waits for it.
    if (const auto changed = m_server.services().onChildNameChanged) {
        co_await changed(name);
        ensureAlive(server);
    }
    emitEvent(QStringLiteral("child_name"), QVariantMap{{QStringLiteral("name"), name}});
    co_return message(QStringLiteral("Đã đổi tên bé thành \"") + name + QStringLiteral("\"."));
}
