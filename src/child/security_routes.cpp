/*
 * HTTP handlers for the parent's PIN, the uninstall approval requests and the timed exit grant,
 * each a coroutine that returns one reply. Handlers that await the controller first take a guarded
 * pointer to the server and check it with ensureAlive after each await, before they use it again.
 * After acting, the approve, deny and grant-exit handlers send an event to listeners. Grant-exit
 * answers with success even when the controller call fails.
 */
#include "security_routes.h"

#include "app_controller.h"
#include "child_pin_guard.h"
#include "child_server.h"
#include "log.h"
#include "ordered_json.h"

#include <exception>

QCoro::Task<HttpReply> SecurityRoutes::setPin(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    // Taken as sent: spaces are part of the PIN.
    const std::optional<QString> pin = stringField(body, QStringLiteral("pin"));
    // The length is counted in code points, not UTF-16 units: four emoji are eight UTF-16 units
    // but four code points, and pass. A missing field fails the same check.
    if (!pin || pin->toUcs4().size() < 4)
        co_return error(400, QStringLiteral("PIN phải có ít nhất 4 ký tự."));
    const QPointer<ChildServer> server = alive();
    const bool stored = co_await controller().setPin(*pin);
    ensureAlive(server);
    if (!stored)
        co_return error(500, QStringLiteral("Lỗi đặt PIN."));
    // The guard is switched on only after the PIN was stored; a failed store has already returned
    // 500 and leaves the guard as it was.
    co_await ChildPinGuard::enableGuardAfterPinApplied();
    co_return message(QStringLiteral("Đã đặt mật khẩu bảo vệ — máy trẻ đã khóa."));
}

QCoro::Task<HttpReply> SecurityRoutes::pinStatus(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    const bool hasPin = co_await controller().hasPin();
    ensureAlive(server);
    co_return reply(OrderedJson::object({{QStringLiteral("hasPin"), hasPin}}));
}

QCoro::Task<HttpReply> SecurityRoutes::pending(const HttpRequest&) {
    const std::optional<QJsonObject> p = controller().getPendingApproval();
    // With no request, pending is false and label and requestedAt are left out of the reply.
    OrderedJson out = OrderedJson::object({{QStringLiteral("pending"), p.has_value()}});
    if (p) {
        out.insert(QStringLiteral("label"), OrderedJson::fromQt(p->value(QStringLiteral("label"))));
        out.insert(QStringLiteral("requestedAt"),
                   OrderedJson::fromQt(p->value(QStringLiteral("requestedAt"))));
    }
    co_return reply(out);
}

QCoro::Task<HttpReply> SecurityRoutes::approve(const HttpRequest&) {
    controller().approveUninstall();
    emitEvent(QStringLiteral("uninstall_approved"));
    co_return message(QStringLiteral("Đã đồng ý. Trẻ có thể gỡ trong 90 giây."));
}

QCoro::Task<HttpReply> SecurityRoutes::deny(const HttpRequest&) {
    controller().denyUninstall();
    emitEvent(QStringLiteral("uninstall_denied"));
    co_return message(QStringLiteral("Đã từ chối yêu cầu gỡ."));
}

QCoro::Task<HttpReply> SecurityRoutes::grantExit(const HttpRequest&) {
    AppController& c = controller();
    // The controller's answer is discarded. A std::exception is only logged and any other
    // exception is dropped, so the event and the success message follow either way.
    try {
        (void)c.rawInvoke(QStringLiteral("grantExit"));
    } catch (const std::exception& e) {
        Log::write(u"ChildServer",
                   QStringLiteral("Không mở khóa thoát được: ") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    emitEvent(QStringLiteral("grant_exit"));
    co_return message(QStringLiteral("Đã mở khóa 90 giây — trên máy trẻ có thể thoát hoặc gỡ app."));
}
