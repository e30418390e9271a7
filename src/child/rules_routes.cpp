/*
 * Parses and applies a posted rule, and returns the stored one. The handlers hold a QPointer to
 * the server and call ensureAlive after every await, because each suspension lets the server be
 * destroyed before the next step touches it.
 */
#include "rules_routes.h"

#include "app_controller.h"
#include "child_server.h"
#include "ordered_json.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "time_limit_rule.h"
#include "usage_anchor_store.h"
#include "usage_tracker.h"

#include <stdexcept>

QCoro::Task<HttpReply> RulesRoutes::setRules(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    QString readError;
    const std::optional<TimeLimitRule> parsed = TimeLimitRule::fromJson(body, &readError);
    // An unreadable rule throws with the parser's message, so nothing is saved or applied.
    if (!parsed)
        throw std::runtime_error(readError.toStdString());
    const TimeLimitRule rule = *parsed;

    const QPointer<ChildServer> server = alive();
    // The rule is stored before it is applied, so the steps below work on the rule that the stores
    // now return.
    requireStored(co_await ruleStore().saveRule(rule), "rule");
    ensureAlive(server);
    co_await controller().applyRule(rule);
    ensureAlive(server);
    UsageAnchorStore anchor = co_await UsageAnchorStore::create();
    ensureAlive(server);
    co_await anchor.setNow();
    ensureAlive(server);
    // Usage is reset after the anchor is moved to now. The enforcer receives the rule last, so the
    // evaluation in updateRule runs after both resets.
    tracker().resetUsageKeepRewards();
    co_await enforcer().updateRule(rule);
    ensureAlive(server);

    emitEvent(QStringLiteral("rules_updated"), QVariant::fromValue(rule));

    // The reply reports the enforcer's state after that evaluation: the lock reason when locked,
    // otherwise minutes used against the effective limit, for example 30/90.
    const bool locked = isLocked();
    const int used = enforcer().usedMinutesToday();
    const int limit = enforcer()._effectiveLimitMinutes();
    const QString reason = enforcer().lockReason();
    const QString text =
        locked ? QStringLiteral("⚠️ Đã áp dụng, nhưng máy trẻ VẪN KHÓA: ") + reason
               : QStringLiteral("✅ Đã áp dụng — máy trẻ đang MỞ (hôm nay đã dùng %1/%2 phút)")
                     .arg(used)
                     .arg(limit);
    co_return reply(OrderedJson::object({
        {QStringLiteral("message"), text},
        {QStringLiteral("locked"), locked},
        {QStringLiteral("lockReason"), reason},
        {QStringLiteral("usedMinutes"), used},
        {QStringLiteral("limitMinutes"), limit},
    }));
}

QCoro::Task<HttpReply> RulesRoutes::getRules(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    RuleStore& store = ruleStore();
    // Reloading first returns a rule written by another process.
    co_await store.reload();
    ensureAlive(server);
    co_return reply(store.loadRule().toJson());
}
