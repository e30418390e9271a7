/*
 * HTTP handlers for the child agent's application routes. Each one reads or changes the rule
 * through the rule store and brings the AppController's live sets in line with it. A handler that
 * awaits first captures the server with alive(), then calls ensureAlive after each suspension.
 * Block changes go to the controller before the rule store. Allow changes go to the rule store
 * first and are then re-read into the controller's allowed set.
 */
#include "apps_routes.h"

#include "app_controller.h"
#include "child_server.h"
#include "installed_app.h"
#include "ordered_json.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "time_limit_rule.h"

namespace {
const QString kPackageName = QStringLiteral("packageName");
const QString kMissingPackage = QStringLiteral("Thiếu packageName.");
} // namespace

QCoro::Task<HttpReply> AppsRoutes::apps(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    // Only names are returned: the scanned apps plus those seen in the foreground.
    const QStringList names = co_await controller().getInstalledApps();
    ensureAlive(server);
    co_return reply(OrderedJson::object({{QStringLiteral("apps"), names}}));
}

// Also puts the controller back in line with the enforcer, so that a parent looking at the list sees (and
// the child gets) the lock and the lists as the rule says.
QCoro::Task<HttpReply> AppsRoutes::detailed(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    co_await ruleStore().reload();
    ensureAlive(server);
    const TimeLimitRule rule = ruleStore().loadRule();
    // The controller's lock is flipped only when it differs from isLocked, so a controller that
    // already matches is not rewritten.
    const bool locked = isLocked();
    AppController& c = controller();
    c.syncBlockList(rule.blockedApps);
    if (locked != c.isDeviceLocked()) {
        if (locked)
            c.lockDevice();
        else
            c.unlockDevice();
    }
    // Kiosk mode follows the rule only while locked, the same choice AppController::applyRule
    // makes.
    co_await c.setKioskMode(rule.allowedApps, locked ? rule.kioskMode : false);
    ensureAlive(server);
    const QList<InstalledApp> found = co_await controller().getDetailedApps();
    ensureAlive(server);

    OrderedJson list = OrderedJson::array();
    for (const InstalledApp& app : found) {
        // The flags are exact, case-sensitive matches of the scanner's package name against the
        // rule's lists.
        const bool blocked = rule.blockedApps.contains(app.packageName());
        const bool allowed = rule.allowedApps.contains(app.packageName());
        // The third value is the block decision: while locked, anything not allowed counts as
        // blocked; unlocked, only the block list does. Example: locked, with an app on both lists,
        // reports not blocked.
        list.append(app.copyWith(allowed, blocked, locked ? !allowed : blocked).toJson());
    }
    co_return reply(OrderedJson::object({
        {QStringLiteral("apps"), std::move(list)},
        {QStringLiteral("deviceLocked"), locked},
        {QStringLiteral("useAllowedWhenLocked"), rule.kioskMode},
        {QStringLiteral("allowedAppCount"), int(rule.allowedApps.size())},
    }));
}

QCoro::Task<HttpReply> AppsRoutes::uninstall(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    const std::optional<QString> name = stringField(body, kPackageName);
    if (!name)
        co_return error(400, kMissingPackage);
    // requestUninstall returns false on this platform, so this route answers 403.
    if (controller().requestUninstall(*name))
        co_return message(QStringLiteral("Đã mở hộp thoại gỡ ") + *name + QStringLiteral(" trên máy trẻ."));
    co_return error(403, QStringLiteral("Không thể gỡ app hệ thống hoặc chính Morvan Tel."));
}

QCoro::Task<HttpReply> AppsRoutes::block(const HttpRequest& request) {
    // The task is returned directly without being awaited, so the request must outlive it.
    return _changeBlocked(request, true);
}

QCoro::Task<HttpReply> AppsRoutes::unblock(const HttpRequest& request) {
    return _changeBlocked(request, false);
}

// An empty name passes: only a missing one is refused.
QCoro::Task<HttpReply> AppsRoutes::_changeBlocked(const HttpRequest& request, bool block) {
    const QJsonObject body = ChildServer::_parseBody(request);
    const std::optional<QString> name = stringField(body, kPackageName);
    if (!name)
        co_return error(400, kMissingPackage);
    // The controller changes first, so the desktop reacts at the next tick; the rule store is
    // updated afterwards.
    if (block) {
        if (!controller().blockApp(*name))
            co_return error(500, QStringLiteral("Không chặn được app. Bật Accessibility trên máy trẻ."));
    } else if (!controller().unblockApp(*name)) {
        co_return error(500, QStringLiteral("Không bỏ chặn được app."));
    }
    // Captured only here because nothing above this line suspends.
    const QPointer<ChildServer> server = alive();
    if (block)
        co_await ruleStore().addBlockedApp(*name);
    else
        co_await ruleStore().removeBlockedApp(*name);
    ensureAlive(server);
    co_return message((block ? QStringLiteral("Đã chặn ") : QStringLiteral("Đã bỏ chặn ")) + *name +
                      QLatin1Char('.'));
}

QCoro::Task<HttpReply> AppsRoutes::allowWhenLocked(const HttpRequest& request) {
    return _changeAllowed(request, true);
}

QCoro::Task<HttpReply> AppsRoutes::disallowWhenLocked(const HttpRequest& request) {
    return _changeAllowed(request, false);
}

QCoro::Task<HttpReply> AppsRoutes::_changeAllowed(const HttpRequest& request, bool allow) {
    const QJsonObject body = ChildServer::_parseBody(request);
    const std::optional<QString> name = stringField(body, kPackageName);
    if (!name)
        co_return error(400, kMissingPackage);
    const QPointer<ChildServer> server = alive();
    if (allow)
        co_await ruleStore().addAllowedApp(*name);
    else
        co_await ruleStore().removeAllowedApp(*name);
    ensureAlive(server);
    // The rule is re-read after the change so that the controller's allowed set mirrors the rule
    // store, lower-cased by setKioskMode.
    const TimeLimitRule rule = ruleStore().loadRule();
    AppController& c = controller();
    // Kiosk mode is turned on only while the controller is locked; when unlocked, the allowed list
    // still exempts apps from counting.
    co_await c.setKioskMode(rule.allowedApps, c.isDeviceLocked() ? rule.kioskMode : false);
    ensureAlive(server);
    if (allow)
        co_return message(QStringLiteral("Đã thêm ") + *name +
                          QStringLiteral(" vào danh sách được phép khi hết giờ."));
    co_return message(QStringLiteral("Đã bỏ ") + *name +
                      QStringLiteral(" khỏi danh sách được phép khi hết giờ."));
}
