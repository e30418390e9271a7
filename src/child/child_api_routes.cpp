/*
 * Builds one route object per API area, all sharing the same server, and enters each handler into
 * the router under a "METHOD /path" key. Each entry binds a member function of one area object to
 * that object, so the router stores only a plain function of the request. The handlers hold raw
 * pointers to members of this object, so it must stay alive as long as the router can call them.
 */
#include "child_api_routes.h"

#include "router.h"

ChildApiRoutes::ChildApiRoutes(ChildServer& server)
    : m_status(server), m_control(server), m_rules(server), m_apps(server), m_security(server),
      m_usage(server), m_settings(server), m_homework(server) {}

void ChildApiRoutes::registerRoutes(Router& router) {
    // The area is passed as a pointer and the method as a pointer-to-member, so one helper serves
    // every area type. Both are captured by value, so the lambda stays usable after this function
    // returns, for as long as the area object lives.
    const auto add = [&router](const char* key, auto* area, auto method) {
        router.add(QString::fromLatin1(key),
                   [area, method](const HttpRequest& request) { return (area->*method)(request); });
    };
    // Reads use GET and changes use POST. The same path may appear under both methods as two
    // separate entries, as "/rules" does below.
    add("GET /status", &m_status, &StatusRoutes::status);
    add("GET /status/lite", &m_status, &StatusRoutes::statusLite);
    add("POST /lock", &m_control, &ControlRoutes::lock);
    add("POST /unlock", &m_control, &ControlRoutes::unlock);
    add("POST /rules", &m_rules, &RulesRoutes::setRules);
    add("GET /rules", &m_rules, &RulesRoutes::getRules);
    add("GET /apps", &m_apps, &AppsRoutes::apps);
    add("GET /apps/detailed", &m_apps, &AppsRoutes::detailed);
    add("POST /apps/uninstall", &m_apps, &AppsRoutes::uninstall);
    add("POST /apps/block", &m_apps, &AppsRoutes::block);
    add("POST /apps/unblock", &m_apps, &AppsRoutes::unblock);
    add("POST /apps/allow-when-locked", &m_apps, &AppsRoutes::allowWhenLocked);
    add("POST /apps/disallow-when-locked", &m_apps, &AppsRoutes::disallowWhenLocked);

    add("POST /security/pin", &m_security, &SecurityRoutes::setPin);
    add("GET /security/pin/status", &m_security, &SecurityRoutes::pinStatus);
    add("GET /security/pending", &m_security, &SecurityRoutes::pending);
    add("POST /security/approve", &m_security, &SecurityRoutes::approve);
    add("POST /security/deny", &m_security, &SecurityRoutes::deny);
    add("POST /security/grant-exit", &m_security, &SecurityRoutes::grantExit);
    add("GET /usage/history", &m_usage, &UsageRoutes::history);
    add("GET /usage/report", &m_usage, &UsageRoutes::report);
    // The one settings area serves several path prefixes ("/browser", "/learn", "/online",
    // "/device", "/child"), so a path's prefix does not tell which area object handles it.
    add("GET /browser/policy", &m_settings, &SettingsRoutes::getBrowserPolicy);
    add("POST /browser/policy", &m_settings, &SettingsRoutes::setBrowserPolicy);
    add("GET /learn/config", &m_settings, &SettingsRoutes::getLearnConfig);
    add("POST /learn/config", &m_settings, &SettingsRoutes::setLearnConfig);
    add("POST /online/parent-lock", &m_settings, &SettingsRoutes::parentLock);
    add("POST /device/app-guard", &m_settings, &SettingsRoutes::appGuard);
    add("GET /device/permissions", &m_settings, &SettingsRoutes::permissions);
    add("GET /device/remote-settings", &m_settings, &SettingsRoutes::remoteSettings);
    add("POST /online/set", &m_settings, &SettingsRoutes::setOnline);
    add("POST /device/show-role-switch", &m_settings, &SettingsRoutes::showRoleSwitch);
    add("POST /device/show-pairing-code", &m_settings, &SettingsRoutes::showPairingCode);
    // These usage entries go to the same m_usage object as the history and report routes above,
    // even though they are listed among the settings entries.
    add("POST /usage/reward", &m_usage, &UsageRoutes::reward);
    add("POST /usage/reset", &m_usage, &UsageRoutes::reset);
    add("POST /child/name", &m_settings, &SettingsRoutes::childName);
    add("GET /homework", &m_homework, &HomeworkRoutes::get);
    add("POST /homework/set", &m_homework, &HomeworkRoutes::set);
    add("POST /homework/submit", &m_homework, &HomeworkRoutes::submit);
    add("POST /homework/approve", &m_homework, &HomeworkRoutes::approve);
    add("POST /homework/clear", &m_homework, &HomeworkRoutes::clear);
}
