#pragma once

#include "app_controller.h"
#include "child_server.h"
#include "clock.h"
#include "fake_win_native.h"
#include "raw_http_client.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "scoped_lan_interfaces.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QVariant>
#include <memory>
#include <optional>

// A whole child agent without the desktop: controller, tracker, rule store and enforcer on a fresh data
// folder, the fake clock and native layer, and the child server on an ephemeral loopback port with every
// route. Requests carry the fallback token from 127.0.0.1 unless told otherwise.
class ChildApiRig {
public:
    // A Saturday morning, inside no window of the default rule.
    static QDateTime defaultStart();

    explicit ChildApiRig(
        const QByteArray& ruleJson = "{}", const QDateTime& start = defaultStart(),
        std::optional<QList<LanNetwork::Interface>> interfaces = QList<LanNetwork::Interface>{});
    ~ChildApiRig();
    ChildApiRig(const ChildApiRig&) = delete;
    ChildApiRig& operator=(const ChildApiRig&) = delete;

    // One request on a fresh connection; a status of 0 when no reply came.
    RawHttpResponse call(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                         bool withToken = true);
    RawHttpResponse get(const QByteArray& path) { return call("GET", path); }
    RawHttpResponse post(const QByteArray& path, const QByteArray& body = {}) {
        return call("POST", path, body);
    }

    SettingsStore& settings() { return dir.settings(); }
    void saveRule(const QByteArray& json);
    TimeLimitRule storedRule();
    // Used seconds of today as the controller counts them.
    void setUsedMinutes(int minutes);
    // Runs one evaluation of the enforcer; the error text, empty when it succeeded.
    QString evaluate();
    // The names of the events raised so far, in order.
    QStringList eventNames() const;
    QVariant payloadOf(const QString& event) const;

    TempDataDir dir;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    FakeWinNative native;
    ScopedNative scopedNative{native};
    ScopedLanInterfaces scopedInterfaces;
    AppController controller;
    std::unique_ptr<UsageTracker> tracker;
    RuleStore rules;
    std::unique_ptr<ScheduleEnforcer> enforcer;
    std::unique_ptr<ChildServer> server;
    QString lanIp;

    QString childName = QStringLiteral("Bé Na");
    QList<QPair<QString, QVariant>> events;
    QStringList nameChanges;
    QList<QPair<bool, QString>> lockChanges;
};
