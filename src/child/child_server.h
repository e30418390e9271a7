#pragma once

#include "http_connection.h"
#include "router.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class AppController;
class ChildApiRoutes;
class DeviceStatus;
class HttpServer;
class LinkingRoutes;
class OrderedJson;
class RuleStore;
class ScheduleEnforcer;
class UsageTracker;

// The child agent's JSON API for parents on the LAN and for the relay executor on this PC (port 7291).
// This class is the frame: start and stop, authentication, body parsing, dispatch through the router and the
// error replies. The routes live in one class per API area, which use the helpers below.
//
// Authentication: every path but the public ones ("/ping", "/lan/request-link", "/lan/link-status…") needs
// the header "X-Morvantel-Token" holding this PC's LAN secret or the build's fallback token, and, unless the
// request comes from 127.x, a sender address the person at this PC approved (LanTrustStore).
class ChildServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChildServer)
public:
    // Event name and payload (a QVariantMap, the new rule for "rules_updated", or an invalid QVariant).
    using EventCallback = std::function<void(const QString& event, const QVariant& payload)>;
    using NameChangedCallback = std::function<QCoro::Task<void>(const QString& name)>;

    // The services the routes drive; owned by the child services bundle, only used here. Pointers may be
    // null where no route of the server needs them.
    struct Services {
        UsageTracker* tracker = nullptr;
        AppController* controller = nullptr;
        ScheduleEnforcer* enforcer = nullptr;
        RuleStore* ruleStore = nullptr;
        std::function<QString()> childNameProvider;
        EventCallback onEvent;
        NameChangedCallback onChildNameChanged;
    };

    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        quint16 port = 7291; // 0 picks a free port (tests); port() tells which
        HttpLimits limits;
    };

    explicit ChildServer(Services services, QObject* parent = nullptr);
    ChildServer(Services services, Options options, QObject* parent = nullptr);
    ~ChildServer() override;

    // Binds and serves; returns this PC's LAN address ("127.0.0.1" when it has none). An empty text means
    // the port could not be bound (lastError() says why). A second start while serving binds nothing.
    QCoro::Task<QString> start();
    // Stops serving; open connections are dropped.
    QCoro::Task<void> stop();

    bool isRunning() const { return m_running; }
    quint16 port() const;
    QString lanIp() const { return m_lanIp; }
    QString lastError() const { return m_lastError; }
    const Services& services() const { return m_services; }
    Router& router() { return m_router; }

    // --- Helpers of the route areas ---

    // The sender's address in dotted form, nullopt when unknown.
    static std::optional<QString> _clientIp(const HttpRequest& request);
    // The body as a JSON object; no bytes give an empty object. Throws std::runtime_error for anything that
    // is not a UTF-8 JSON object (answered 500 by the dispatcher).
    static QJsonObject _parseBody(const HttpRequest& request);
    // This PC's name and address for other machines: "Wi‑Fi" while it has no LAN address.
    QString _displayLanIp() const;
    static HttpReply _respond(int status, const OrderedJson& map);
    static HttpReply _error(int status, const QString& message);
    QCoro::Task<bool> _isAuthenticated(const HttpRequest& request) const;
    static bool _isPublicPath(const QString& path);
    QString _childName() const;
    // Tells the start-up wiring what a route did; a failing listener never fails the route.
    void _emitEvent(const QString& event, const QVariant& payload = {}) const;
    static QCoro::Task<QString> _getLocalIp();
    // The status record of "GET /status" (full) and "GET /status/lite" (no foreground query).
    QCoro::Task<DeviceStatus> _buildDeviceStatus(bool lite = false);

private:
    QCoro::Task<HttpReply> _handleRequest(HttpRequest request);
    void _onServerError(const QString& error);

    Services m_services;
    Options m_options;
    HttpServer* m_server;
    Router m_router;
    std::unique_ptr<LinkingRoutes> m_linking;
    std::unique_ptr<ChildApiRoutes> m_api;
    bool m_running = false;
    QString m_lanIp;
    QString m_lastError;
};
