/*
 * Two routes that change the enforcer's lock state, then report the change as an event and a
 * message.
 */
#include "control_routes.h"

#include "child_server.h"
#include "schedule_enforcer.h"

#include <QVariantMap>

QCoro::Task<HttpReply> ControlRoutes::lock(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    co_await enforcer().setManualLock(true);
    ensureAlive(server);
    emitEvent(QStringLiteral("lock"));
    co_return message(QStringLiteral("Đã khóa thiết bị."));
}

QCoro::Task<HttpReply> ControlRoutes::unlock(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // A missing extraMinutes, or a value below 1, means a plain unlock. For example, 15 grants 15
    // extra minutes instead of clearing the manual lock.
    const int n = intField(body, QStringLiteral("extraMinutes"), 0);
    const QPointer<ChildServer> server = alive();
    if (n < 1)
        co_await enforcer().setManualLock(false);
    else
        co_await enforcer().grantExtraMinutes(n);
    // Checked before emitting, so no event or reply is produced through a server that was
    // destroyed during the wait.
    ensureAlive(server);
    emitEvent(QStringLiteral("unlock"), QVariantMap{{QStringLiteral("extraMinutes"), n}});
    if (n < 1)
        co_return message(QStringLiteral("Đã mở khóa."));
    co_return message(QStringLiteral("Đã mở khóa, +%1 phút.").arg(n));
}
