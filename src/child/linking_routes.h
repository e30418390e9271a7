#pragma once

#include "http_request.h"

#include <QCoro/QCoroTask>

class ChildServer;
class Router;

// The public routes: liveness and identity ("GET /ping") and the LAN link handshake, in which a parent asks
// to be trusted ("POST /lan/request-link") and polls until the person at this PC has said yes
// ("GET /lan/link-status"), receiving the LAN secret then.
class LinkingRoutes final {
public:
    explicit LinkingRoutes(ChildServer& server) : m_server(server) {}
    void registerRoutes(Router& router);

private:
    QCoro::Task<HttpReply> _ping(const HttpRequest& request);
    QCoro::Task<HttpReply> _requestLink(const HttpRequest& request);
    QCoro::Task<HttpReply> _linkStatus(const HttpRequest& request);

    ChildServer& m_server;
};
