/*
 * Serves the usage routes by handing work to the tracker, controller and enforcer. history and
 * report only wrap data that already exists, while reward and reset change state, emit an event
 * and answer with a message.
 */
#include "usage_routes.h"

#include "app_controller.h"
#include "child_server.h"
#include "ordered_json.h"
#include "schedule_enforcer.h"
#include "usage_anchor_store.h"
#include "usage_tracker.h"

#include <QVariantMap>

QCoro::Task<HttpReply> UsageRoutes::history(const HttpRequest&) {
    co_return reply(OrderedJson::object({{QStringLiteral("history"), tracker().getLast7Days()}}));
}

QCoro::Task<HttpReply> UsageRoutes::report(const HttpRequest&) {
    co_return reply(controller().getUsageReport());
}

QCoro::Task<HttpReply> UsageRoutes::reward(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // A missing minutes field reads as 0 and so gets the 400 reply below; 1 and 120 are accepted,
    // 121 is not.
    const int m = intField(body, QStringLiteral("minutes"), 0);
    if (m < 1 || m > 120)
        co_return error(400, QStringLiteral("Phút thưởng phải từ 1–120."));
    const QPointer<ChildServer> server = alive();
    co_await enforcer().grantExtraMinutes(m);
    ensureAlive(server);
    emitEvent(QStringLiteral("reward"), QVariantMap{{QStringLiteral("minutes"), m}});
    co_return message(QStringLiteral("Đã thêm %1 phút thưởng.").arg(m));
}

QCoro::Task<HttpReply> UsageRoutes::reset(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    UsageAnchorStore anchor = co_await UsageAnchorStore::create();
    ensureAlive(server);
    co_await anchor.setNow();
    ensureAlive(server);
    // The counters are zeroed before the enforcer evaluates, so the evaluation sees today's usage
    // at 0.
    tracker().resetToday();
    co_await enforcer().evaluate();
    ensureAlive(server);
    emitEvent(QStringLiteral("usage_reset"));
    co_return message(QStringLiteral("Đã đặt lại quỹ giờ hôm nay về 0."));
}
