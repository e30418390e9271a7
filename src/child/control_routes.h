#pragma once

#include "child_route_area.h"

// "POST /lock" and "POST /unlock": the parent's manual lock, and extra minutes that open the PC for a while.
class ControlRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> lock(const HttpRequest& request);
    QCoro::Task<HttpReply> unlock(const HttpRequest& request);
};
