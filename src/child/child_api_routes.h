#pragma once

#include "apps_routes.h"
#include "control_routes.h"
#include "homework_routes.h"
#include "rules_routes.h"
#include "security_routes.h"
#include "settings_routes.h"
#include "status_routes.h"
#include "usage_routes.h"

class Router;

// Every route of the child API that needs the token, one object per area, entered into the router in one
// table so that the whole API can be read in one place.
class ChildApiRoutes final {
public:
    explicit ChildApiRoutes(ChildServer& server);
    ChildApiRoutes(const ChildApiRoutes&) = delete;
    ChildApiRoutes& operator=(const ChildApiRoutes&) = delete;

    void registerRoutes(Router& router);

    StatusRoutes& status() { return m_status; }
    SettingsRoutes& settings() { return m_settings; }

private:
    StatusRoutes m_status;
    ControlRoutes m_control;
    RulesRoutes m_rules;
    AppsRoutes m_apps;
    SecurityRoutes m_security;
    UsageRoutes m_usage;
    SettingsRoutes m_settings;
    HomeworkRoutes m_homework;
};
