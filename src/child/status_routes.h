#pragma once

#include "child_route_area.h"
#include "device_status.h"

// "GET /status" and "GET /status/lite": the lock state and today's minutes for the parent's control view.
class StatusRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> status(const HttpRequest& request);
    QCoro::Task<HttpReply> statusLite(const HttpRequest& request);

    // The lite form leaves out the foreground application, so that frequent polls ask the desktop nothing.
    QCoro::Task<DeviceStatus> _buildDeviceStatus(bool lite = false);
};
