/*
 * Builds the whole child agent in the order its parts depend on each other, and gives tests
 * helpers around it. The constructor saves the rule, creates the tracker and then the enforcer
 * from that rule, wires the server's services to rig members and starts the server. Each coroutine
 * step runs to completion through TestLib::runCoro. call sends one raw HTTP request per
 * connection, and the other helpers seed or read settings, run the enforcer once and look up
 * recorded events.
 */
#include "child_api_rig.h"

#include "config.h"
#include "coro_test.h"
#include "date_key.h"
#include "json_read.h"
#include "settings_store.h"

#include <QtTest>

QDateTime ChildApiRig::defaultStart() {
    return QDateTime(QDate(2026, 2, 14), QTime(10, 0, 0));
}

ChildApiRig::ChildApiRig(const QByteArray& ruleJson, const QDateTime& start,
                         std::optional<QList<LanNetwork::Interface>> interfaces)
    : clock(start), scopedInterfaces(std::move(interfaces)), controller(&dir.settings()),
      rules(dir.settings()) {
    // Saved before the enforcer reads rules.loadRule() below, so the enforcer starts with this
    // rule.
    saveRule(ruleJson);
    // The enforcer dereferences tracker, so this step must finish first.
    TestLib::runCoro([this]() -> QCoro::Task<void> { tracker = co_await UsageTracker::create(settings()); });
    enforcer = std::make_unique<ScheduleEnforcer>(
        controller, *tracker, rules, rules.loadRule(),
        [this](bool locked, const QString& message) {
            lockChanges.append({locked, message});
        },
        &settings());

    // The services point into this rig, so the rig must outlive the server.
    ChildServer::Services services;
    services.tracker = tracker.get();
    services.controller = &controller;
    services.enforcer = enforcer.get();
    services.ruleStore = &rules;
    services.childNameProvider = [this] {
        return childName;
    };
    services.onEvent = [this](const QString& name, const QVariant& payload) {
        events.append({name, payload});
    };
    services.onChildNameChanged = [this](const QString& name) -> QCoro::Task<void> {
        nameChanges.append(name);
        childName = name;
        co_return;
    };
    ChildServer::Options options;
    options.bindAddress = QHostAddress::LocalHost;
    options.port = 0;
    server = std::make_unique<ChildServer>(std::move(services), options);
    // Port 0 lets the system pick a free port; lanIp holds what start() returns.
    TestLib::runCoro([this]() -> QCoro::Task<void> { lanIp = co_await server->start(); });
}

ChildApiRig::~ChildApiRig() {
    // The server goes first, so no request can reach the enforcer while it is being torn down.
    server.reset();
    enforcer.reset();
}

RawHttpResponse ChildApiRig::call(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                  bool withToken) {
    RawHttpClient client;
    // A failed connect returns a default response, which the header describes as status 0.
    if (!client.connectTo(server->port()))
        return {};
    QList<QByteArray> headers;
    if (withToken)
        headers.append("X-Morvantel-Token: " + Config::fallbackLanToken().toUtf8());
    if (!body.isEmpty())
        headers.append("Content-Type: application/json");
    client.send(RawHttpClient::request(method, path, headers, body));
    return client.readResponse(10000).value_or(RawHttpResponse{});
}

void ChildApiRig::saveRule(const QByteArray& json) {
    const auto obj = Json::parseObject(json);
    const auto rule = obj ? TimeLimitRule::fromJson(*obj) : std::nullopt;
    // An unreadable rule stops the whole test run through qFatal.
    if (!rule)
        qFatal("test rule does not read: %s", json.constData());
    TestLib::runCoro([this, r = *rule]() -> QCoro::Task<void> { co_await rules.saveRule(r); });
}

TimeLimitRule ChildApiRig::storedRule() {
    // Reloads from disk, so the rule the server wrote is read rather than a cached copy.
    settings().reload();
    return rules.loadRule();
}

void ChildApiRig::setUsedMinutes(int minutes) {
    // Both the day marker and the counter are keyed to today. Minutes are stored as seconds,
    // widened to qint64 first, so 90 becomes 5400.
    settings().setString(QStringLiteral("win_used_date"), todayKey());
    settings().setInt(QStringLiteral("win_used_") + todayKey(), qint64(minutes) * 60);
}

QString ChildApiRig::evaluate() {
    QString error;
    // Exceptions are caught here and returned as text, so a throwing evaluation does not fail the
    // test through runCoro.
    TestLib::runCoro([this, &error]() -> QCoro::Task<void> {
        try {
            co_await enforcer->evaluate();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    return error;
}

QStringList ChildApiRig::eventNames() const {
    QStringList names;
    for (const auto& e : events)
        names.append(e.first);
    return names;
}

QVariant ChildApiRig::payloadOf(const QString& event) const {
    for (const auto& e : events) {
        // Only the first event with that name counts; an invalid QVariant comes back when none was
        // raised.
        if (e.first == event)
            return e.second;
    }
    return {};
}
