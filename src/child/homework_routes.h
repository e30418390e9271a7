#pragma once

#include "child_route_area.h"

// The homework that keeps the PC locked until the parent approves it: assigned by the parent, reported
// done by the child, approved or withdrawn by the parent. Every change is followed by an evaluation so that
// the lock follows at once.
class HomeworkRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> get(const HttpRequest& request);
    QCoro::Task<HttpReply> set(const HttpRequest& request);
    QCoro::Task<HttpReply> submit(const HttpRequest& request);
    QCoro::Task<HttpReply> approve(const HttpRequest& request);
    QCoro::Task<HttpReply> clear(const HttpRequest& request);

private:
    QCoro::Task<HttpReply> _finish(QString event, QString text);
};
