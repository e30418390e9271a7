#pragma once

#include "child_route_area.h"

// Today's and the last seven days' usage, reward minutes (the lesson player uses this route on this PC) and
// the parent's reset of today's usage.
class UsageRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> history(const HttpRequest& request);
    QCoro::Task<HttpReply> report(const HttpRequest& request);
    QCoro::Task<HttpReply> reward(const HttpRequest& request);
    QCoro::Task<HttpReply> reset(const HttpRequest& request);
};
