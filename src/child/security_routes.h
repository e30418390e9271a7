#pragma once

#include "child_route_area.h"

// The parent's PIN and the exit protection it enables, and the uninstall approvals other platforms ask for
// (on this one there is never a pending request, but the parent console still calls these routes).
class SecurityRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> setPin(const HttpRequest& request);
    QCoro::Task<HttpReply> pinStatus(const HttpRequest& request);
    QCoro::Task<HttpReply> pending(const HttpRequest& request);
    QCoro::Task<HttpReply> approve(const HttpRequest& request);
    QCoro::Task<HttpReply> deny(const HttpRequest& request);
    QCoro::Task<HttpReply> grantExit(const HttpRequest& request);
};
