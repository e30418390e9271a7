#pragma once

#include "child_route_area.h"

// "POST /rules" replaces the whole rule and says whether the PC is open under it; "GET /rules" returns the
// stored rule.
class RulesRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> setRules(const HttpRequest& request);
    QCoro::Task<HttpReply> getRules(const HttpRequest& request);
};
