/*
 * Builds the device status that both status routes return as JSON. The two handlers differ only in
 * the lite flag they pass to _buildDeviceStatus. That method fills the status from the server,
 * controller, tracker and enforcer, and in the full form also awaits the foreground application.
 */
#include "status_routes.h"

#include "app_controller.h"
#include "child_server.h"
#include "clock.h"
#include "schedule_enforcer.h"
#include "usage_tracker.h"

#include <algorithm>

QCoro::Task<HttpReply> StatusRoutes::status(const HttpRequest&) {
    const DeviceStatus s = co_await _buildDeviceStatus(false);
    co_return reply(s.toJson());
}

QCoro::Task<HttpReply> StatusRoutes::statusLite(const HttpRequest&) {
    const DeviceStatus s = co_await _buildDeviceStatus(true);
    co_return reply(s.toJson());
}

QCoro::Task<DeviceStatus> StatusRoutes::_buildDeviceStatus(bool lite) {
    DeviceStatus s;
    s.setDeviceName(m_server._displayLanIp());
    s.setChildName(m_server._childName());
    s.setIsLocked(isLocked());
    s.setDailyLimitMinutes(_currentRule().dailyLimitMinutes);
    // A negative usage figure from the controller is shown as 0.
    s.setUsedTodayMinutes(std::max(0, controller().getTodayUsageMinutes()));
    s.setRewardMinutes(tracker().rewardMinutes());
    // Penalty minutes and installed apps are always sent as 0 and an empty list.
    s.setPenaltyMinutes(0);
    s.setInstalledApps({});
    s.setLastSyncAt(Clock::current().now());
    s.setLockReasonText(enforcer().lockReason());
    if (!lite) {
        const QPointer<ChildServer> server = alive();
        const QString app = co_await controller().getForegroundApp();
        ensureAlive(server);
        s.setActiveApp(app);
    }
    co_return s;
}
