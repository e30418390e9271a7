/*
 * Serves three LAN routes by combining the child server's state with the trust store and the
 * device identity store. A parent first calls request-link, which records a pending request under
 * the caller's IP and raises a lan_link_request event. Once that address is approved, both
 * request-link and link-status answer with the LAN secret. The stores are created per request
 * rather than held, so each answer reflects their current state.
 */
#include "linking_routes.h"

#include "child_server.h"
#include "device_identity_store.h"
#include "json_read.h"
#include "lan_trust_store.h"
#include "ordered_json.h"
#include "router.h"

#include <QVariantMap>
#include <stdexcept>

void LinkingRoutes::registerRoutes(Router& router) {
    router.add(QStringLiteral("GET /ping"), [this](const HttpRequest& r) { return _ping(r); });
    router.add(QStringLiteral("POST /lan/request-link"),
               [this](const HttpRequest& r) { return _requestLink(r); });
    router.add(QStringLiteral("GET /lan/link-status"),
               [this](const HttpRequest& r) { return _linkStatus(r); });
}

QCoro::Task<HttpReply> LinkingRoutes::_ping(const HttpRequest&) {
    // The display LAN IP is sent both as lanIp and as deviceName.
    const QString display = m_server._displayLanIp();
    OrderedJson reply = OrderedJson::object({
        {QStringLiteral("status"), QStringLiteral("online")},
        {QStringLiteral("childName"), m_server._childName()},
        {QStringLiteral("lanIp"), display},
        {QStringLiteral("deviceName"), display},
    });
    const DeviceIdentityStore identity = co_await DeviceIdentityStore::create();
    // The pairing code and the device id are added only when a pairing code exists; a device id
    // without a code is left out.
    const QString code = identity.pairingCode();
    if (!code.isEmpty()) {
        reply.insert(QStringLiteral("pairingCode"), code);
        const QString id = identity.deviceId();
        if (!id.isEmpty())
            reply.insert(QStringLiteral("deviceId"), id);
    }
    reply.insert(QStringLiteral("serverVersion"), QStringLiteral("1.0.3"));
    co_return ChildServer::_respond(200, reply);
}

QCoro::Task<HttpReply> LinkingRoutes::_requestLink(const HttpRequest& request) {
    const QJsonObject body = ChildServer::_parseBody(request);
    const QString parentDeviceId =
        Json::optString(body, QStringLiteral("parentDeviceId")).value_or(QString());
    const QString parentLabel =
        Json::optString(body, QStringLiteral("parentLabel")).value_or(QStringLiteral("Phụ huynh"));
    // Trust is decided by the address the connection came from, not by anything in the body. A
    // request with no readable client IP is refused with 400, just like one without
    // parentDeviceId.
    const auto ip = ChildServer::_clientIp(request);
    if (parentDeviceId.isEmpty() || !ip)
        co_return ChildServer::_error(400, QStringLiteral("Thiếu parentDeviceId hoặc IP."));

    LanTrustStore trust = co_await LanTrustStore::create();
    const bool approved = co_await trust.isApproved(*ip);
    // An already trusted address gets the LAN secret at once, and no pending request or event is
    // created.
    if (approved) {
        const DeviceIdentityStore identity = co_await DeviceIdentityStore::create();
        co_return ChildServer::_respond(200,
                                        OrderedJson::object({
                                            {QStringLiteral("status"), QStringLiteral("already_approved")},
                                            {QStringLiteral("lanSecret"), identity.lanSecret()},
                                        }));
    }
    // addPending also returns nullopt for an approved address, but that case was answered above.
    // Here nullopt means the write failed, so the handler throws instead of replying.
    const auto recorded = co_await trust.addPending(parentDeviceId, *ip, parentLabel);
    if (!recorded)
        throw std::runtime_error("Không ghi được yêu cầu liên kết.");
    // The event carries the label as sent, or the default label when the body had none, so the
    // person at the PC sees who is asking.
    m_server._emitEvent(QStringLiteral("lan_link_request"),
                        QVariantMap{
                            {QStringLiteral("parentDeviceId"), parentDeviceId},
                            {QStringLiteral("parentLabel"), parentLabel},
                            {QStringLiteral("parentIp"), *ip},
                        });
    co_return ChildServer::_respond(
        200, OrderedJson::object({{QStringLiteral("status"), QStringLiteral("pending")}}));
}

QCoro::Task<HttpReply> LinkingRoutes::_linkStatus(const HttpRequest& request) {
    // Here parentDeviceId comes from the query string, not from a body.
    const QString parentDeviceId = request.queryItem(QStringLiteral("parentDeviceId")).value_or(QString());
    if (parentDeviceId.isEmpty())
        co_return ChildServer::_error(400, QStringLiteral("Thiếu parentDeviceId."));
    const auto ip = ChildServer::_clientIp(request);
    const LanTrustStore trust = co_await LanTrustStore::create();
    // A missing client IP counts as not approved; the pending check below can still answer.
    const bool approved = ip ? co_await trust.isApproved(*ip) : false;
    if (approved) {
        const DeviceIdentityStore identity = co_await DeviceIdentityStore::create();
        co_return ChildServer::_respond(200, OrderedJson::object({
                                                 {QStringLiteral("status"), QStringLiteral("approved")},
                                                 {QStringLiteral("lanSecret"), identity.lanSecret()},
                                             }));
    }
    const QList<LanPendingRequest> pendingRequests = co_await trust.pendingRequests();
    // Pending requests are matched by parentDeviceId, not by IP, so a parent polling from a new
    // address still gets "pending". Without a match the answer is "unknown".
    for (const LanPendingRequest& pending : pendingRequests) {
        if (pending.parentDeviceId == parentDeviceId)
            co_return ChildServer::_respond(
                200, OrderedJson::object({{QStringLiteral("status"), QStringLiteral("pending")}}));
    }
    co_return ChildServer::_respond(
        200, OrderedJson::object({{QStringLiteral("status"), QStringLiteral("unknown")}}));
}
