#pragma once

#include "child_route_area.h"

#include <QStringList>

// The parent's settings for this PC: the web filter, the learning configuration, online mode and the link to
// the parent, the exit protection, what the child's screen shows, and the child's name.
class SettingsRoutes final : public ChildRouteArea {
public:
    using ChildRouteArea::ChildRouteArea;

    QCoro::Task<HttpReply> getBrowserPolicy(const HttpRequest& request);
    QCoro::Task<HttpReply> setBrowserPolicy(const HttpRequest& request);
    QCoro::Task<HttpReply> getLearnConfig(const HttpRequest& request);
    QCoro::Task<HttpReply> setLearnConfig(const HttpRequest& request);
    QCoro::Task<HttpReply> parentLock(const HttpRequest& request);
    QCoro::Task<HttpReply> appGuard(const HttpRequest& request);
    QCoro::Task<HttpReply> permissions(const HttpRequest& request);
    QCoro::Task<HttpReply> remoteSettings(const HttpRequest& request);
    QCoro::Task<HttpReply> setOnline(const HttpRequest& request);
    QCoro::Task<HttpReply> showRoleSwitch(const HttpRequest& request);
    QCoro::Task<HttpReply> showPairingCode(const HttpRequest& request);
    QCoro::Task<HttpReply> childName(const HttpRequest& request);

    // The browsers other than Chrome, Edge and Firefox, which the web filter cannot steer; "block other
    // browsers" keeps them off the PC altogether.
    static const QStringList& otherBrowsers();
    // Puts the other browsers on the block list, or takes them off (also those the parent blocked by hand).
    QCoro::Task<void> _syncBrowserBlocking(bool block);
};
