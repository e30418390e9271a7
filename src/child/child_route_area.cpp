/*
 * Gives route areas checked access to the server's services, plus shared JSON readers and reply
 * helpers. Each service getter throws when the server was built without that service. Out-of-range
 * and wrongly typed fields throw as well. The dispatcher answers all of these with the 500 reply,
 * so a route can call the getters and readers without checking first.
 */
#include "child_route_area.h"

#include "app_controller.h"
#include "child_server.h"
#include "json_read.h"
#include "ordered_json.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "usage_tracker.h"

#include <limits>
#include <stdexcept>

namespace {
// The service's name goes into the message, so the 500 reply tells which service was missing.
template <typename T> T& required(T* service, const char* name) {
    if (!service)
        throw std::runtime_error(std::string("Dịch vụ chưa sẵn sàng: ") + name);
    return *service;
}
} // namespace

AppController& ChildRouteArea::controller() const {
    return required(m_server.services().controller, "AppController");
}

ScheduleEnforcer& ChildRouteArea::enforcer() const {
    return required(m_server.services().enforcer, "ScheduleEnforcer");
}

UsageTracker& ChildRouteArea::tracker() const {
    return required(m_server.services().tracker, "UsageTracker");
}

RuleStore& ChildRouteArea::ruleStore() const {
    return required(m_server.services().ruleStore, "RuleStore");
}

const TimeLimitRule& ChildRouteArea::_currentRule() const {
    return enforcer().rule();
}

bool ChildRouteArea::isLocked() const {
    return enforcer().reason() != LockReason::none;
}

// The pointer becomes null once the server is destroyed. A route takes it before its first
// co_await and passes it to ensureAlive after each wait, before touching m_server or any member.
QPointer<ChildServer> ChildRouteArea::alive() const {
    return QPointer<ChildServer>(&m_server);
}

void ChildRouteArea::ensureAlive(const QPointer<ChildServer>& server) {
    if (!server)
        throw std::runtime_error("Máy chủ đã dừng.");
}

// Json::optInt yields a 64-bit value, which is range-checked rather than truncated. For example,
// 3000000000 throws instead of wrapping to a negative int.
int ChildRouteArea::intField(const QJsonObject& body, const QString& key, int fallback) {
    const std::optional<qint64> value = Json::optInt(body, key);
    if (!value)
        return fallback;
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw Json::FormatError{QStringLiteral("\"%1\" nằm ngoài phạm vi cho phép").arg(key)};
    return static_cast<int>(*value);
}

bool ChildRouteArea::boolField(const QJsonObject& body, const QString& key, bool fallback) {
    return Json::optBool(body, key).value_or(fallback);
}

std::optional<QString> ChildRouteArea::stringField(const QJsonObject& body, const QString& key) {
    return Json::optString(body, key);
}

HttpReply ChildRouteArea::reply(const OrderedJson& map) {
    return ChildServer::_respond(200, map);
}

HttpReply ChildRouteArea::message(const QString& text) {
    return reply(OrderedJson::object({{QStringLiteral("message"), text}}));
}

HttpReply ChildRouteArea::error(int status, const QString& text) {
    return ChildServer::_error(status, text);
}

void ChildRouteArea::emitEvent(const QString& event, const QVariant& payload) const {
    m_server._emitEvent(event, payload);
}

// Throws so the dispatcher turns the failed write into a 500 reply instead of the route's success
// message.
void ChildRouteArea::requireStored(bool stored, const char* what) {
    if (!stored)
        throw std::runtime_error(std::string("Không ghi được ") + what + ".");
}
