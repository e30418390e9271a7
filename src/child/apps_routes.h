#pragma once

#include "child_route_area.h"

// The application lists and the parent's per-application choices: blocked at all times, or usable while the
// PC is locked. None of these routes raises an event.
class AppsRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> apps(const HttpRequest& request);
    QCoro::Task<HttpReply> detailed(const HttpRequest& request);
    QCoro::Task<HttpReply> uninstall(const HttpRequest& request);
    QCoro::Task<HttpReply> block(const HttpRequest& request);
    QCoro::Task<HttpReply> unblock(const HttpRequest& request);
    QCoro::Task<HttpReply> allowWhenLocked(const HttpRequest& request);
    QCoro::Task<HttpReply> disallowWhenLocked(const HttpRequest& request);

private:
    QCoro::Task<HttpReply> _changeAllowed(const HttpRequest& request, bool allow);
    QCoro::Task<HttpReply> _changeBlocked(const HttpRequest& request, bool block);
};
