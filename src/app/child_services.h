#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <stdexcept>

class AppController;
class ChildServer;
class DeviceIdentityStore;
class DiscoveryResponder;
class RuleStore;
class ScheduleEnforcer;
class UsageTracker;

// Where the child services listen. The defaults are the ports parents expect on every child PC; tests and
// the headless agent choose others (0 lets the system pick a free port).
struct ChildServicesOptions {
    QHostAddress bindAddress = QHostAddress::AnyIPv4;
    quint16 apiPort = 7291;
    quint16 discoveryPort = 7292;
};

// The child's display name as the server and the discovery responder see it; replaced whenever a parent
// renames the child.
struct _StrRef {
    QString value;
};

// Raised by startChildServices when the services cannot run at all (the API port cannot be bound). Nothing
// of the failed start is left running.
class ChildServicesError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running child agent: every service it needs, started together and stopped together. At most one
// bundle exists per process; it lives in a process-wide slot until a role switch clears it.
class ChildServices final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChildServices)
public:
    // Asks the person at this PC whether the parent in the payload ("parentDeviceId", "parentLabel",
    // "parentIp") may link; approving is the prompt's own business.
    using LinkRequestPrompt = std::function<void(const QVariantMap& payload)>;

    ~ChildServices() override;

    // The bundle of this process, nullptr while none runs.
    static ChildServices* current();
    // Forgets the bundle of this process and disposes of it; call shutdown() first.
    static void clearCurrent();

    AppController& controller() const { return *m_controller; }
    ScheduleEnforcer& enforcer() const { return *m_enforcer; }
    RuleStore& ruleStore() const { return *m_ruleStore; }
    UsageTracker& tracker() const { return *m_tracker; }
    DeviceIdentityStore& identity() const { return *m_identity; }
    ChildServer& server() const { return *m_server; }
    DiscoveryResponder& responder() const { return *m_responder; }
    QString lanIp() const { return m_lanIp; }
    std::shared_ptr<_StrRef> childName() const { return m_childName; }
    // The ports actually bound (0 when the service is not running).
    quint16 apiPort() const;
    quint16 discoveryPort() const;

    void setLinkRequestPrompt(LinkRequestPrompt prompt) { m_linkRequestPrompt = std::move(prompt); }
    bool hasLinkRequestPrompt() const { return static_cast<bool>(m_linkRequestPrompt); }

    // Stores the online-mode switch. The cloud relay poller that follows it is not part of this build yet.
    QCoro::Task<void> setOnline(bool online);
    // Stops every service; each step's failure is logged and the next step runs. Never fails.
    QCoro::Task<void> shutdown();
    bool isShutDown() const { return m_shutDown; }

    // What the server reports through its event callback.
    void _onEvent(const QString& event, const QVariant& payload);

Q_SIGNALS:
    // The start of this bundle ended, successfully or not; wakes callers that asked while it was under way.
    void _startFinished();

private:
    ChildServices();
    friend QCoro::Task<ChildServices*> startChildServices(ChildServicesOptions options);
    // Creates and starts the services; throws ChildServicesError, leaving the caller to dispose of the
    // bundle.
    QCoro::Task<void> _start(ChildServicesOptions options);

    // Declared in the order they are started, so that they are destroyed in the reverse order: the server
    // and the responder go before the services they use.
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<UsageTracker> m_tracker;
    std::unique_ptr<RuleStore> m_ruleStore;
    std::shared_ptr<_StrRef> m_childName;
    std::unique_ptr<ScheduleEnforcer> m_enforcer;
    std::unique_ptr<DeviceIdentityStore> m_identity;
    std::unique_ptr<ChildServer> m_server;
    std::unique_ptr<DiscoveryResponder> m_responder;
    QString m_lanIp;
    LinkRequestPrompt m_linkRequestPrompt;
    bool m_shutDown = false;
};

// Starts the child services in their fixed order, keeps the bundle in the process-wide slot and returns it.
// When the slot already holds a bundle (or a start is under way) that bundle is returned and nothing is
// started again. Throws ChildServicesError when the API port cannot be bound.
QCoro::Task<ChildServices*> startChildServices(ChildServicesOptions options = {});
