#pragma once

#include "http_request.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

class AppController;
class ChildServer;
class OrderedJson;
class RuleStore;
class ScheduleEnforcer;
class UsageTracker;
struct TimeLimitRule;

// What every API area of the child server shares: the services of the server, typed readers of body fields
// and the reply helpers. A handler keeps a QPointer to the server across its waits (see alive()) because a
// role switch may delete the server, and with it the area, while a request is still running.
class ChildRouteArea {
public:
    explicit ChildRouteArea(ChildServer& server) : m_server(server) {}
    virtual ~ChildRouteArea() = default;
    ChildRouteArea(const ChildRouteArea&) = delete;
    ChildRouteArea& operator=(const ChildRouteArea&) = delete;

protected:
    // The services; a server built without one answers the routes that need it with the 500 reply.
    AppController& controller() const;
    ScheduleEnforcer& enforcer() const;
    UsageTracker& tracker() const;
    RuleStore& ruleStore() const;
    // The rule the enforcer currently applies.
    const TimeLimitRule& _currentRule() const;
    // Whether the enforcer holds a lock of any kind right now.
    bool isLocked() const;

    QPointer<ChildServer> alive() const;
    // Ends the route when the server went away during a wait.
    static void ensureAlive(const QPointer<ChildServer>& server);

    // Present fields must have the asked type; a wrongly typed field throws Json::FormatError, which the
    // dispatcher answers with the 500 reply. Absent and null fields give the default.
    static int intField(const QJsonObject& body, const QString& key, int fallback);
    static bool boolField(const QJsonObject& body, const QString& key, bool fallback);
    static std::optional<QString> stringField(const QJsonObject& body, const QString& key);

    static HttpReply reply(const OrderedJson& map);
    static HttpReply message(const QString& text);
    static HttpReply error(int status, const QString& text);
    void emitEvent(const QString& event, const QVariant& payload = {}) const;

    // Stores report a failed write as false; a route must not then claim success.
    static void requireStored(bool stored, const char* what);

    ChildServer& m_server;
};
