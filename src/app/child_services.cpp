/*
 * Builds, runs and tears down the child agent's service bundle. startChildServices creates a
 * ChildServices and awaits _start, which brings up the controller, usage tracker, rule store,
 * schedule enforcer, device identity, LAN server and discovery responder in that order; it then
 * publishes the bundle in a process-wide slot. Callers that arrive while a start is under way wait
 * on _startFinished rather than starting a second bundle. The server and the responder both read
 * the child's name through one shared _StrRef. shutdown stops the services step by step, logging
 * each failure, and clearCurrent then empties the slot and disposes of the bundle on a later
 * event-loop turn.
 */
#include "child_services.h"

#include "app_controller.h"
#include "browser_policy_writer.h"
#include "child_server.h"
#include "device_identity_store.h"
#include "discovery_responder.h"
#include "error_text.h"
#include "lock_reason.h"
#include "log.h"
#include "online_mode_store.h"
#include "rule_store.h"
#include "schedule_enforcer.h"
#include "usage_tracker.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <exception>

namespace {

const QString kClass = QStringLiteral("ChildServices");

// The bundle that finished starting, held as a QPointer so it reads null once the object is
// destroyed.
QPointer<ChildServices> g_current;
// The bundle being started, while a start is under way.
QPointer<ChildServices> g_starting;
// Why the last start failed, for the callers that waited on it.
QString g_lastStartError;

// Runs without anyone waiting for it: the enforcer must not stall on a registry import.
QCoro::Task<void> syncPoliciesDetached(bool locked) {
    // No caller awaits this task, so any failure is logged here and goes no further.
    try {
        co_await BrowserPolicyWriter::syncForLockState(locked);
    } catch (...) {
        Log::write(kClass, QStringLiteral("Lỗi đồng bộ chính sách web: ") +
                               describeException(std::current_exception()));
    }
}

// Serves as the server's rename callback. It replaces the shared value in place, so the name
// provider and the discovery responder, which hold the same pointer, report the new name at once.
QCoro::Task<void> storeChildName(std::shared_ptr<_StrRef> ref, QString name) {
    ref->value = std::move(name);
    co_return;
}

} // namespace

// Parented to the application object. The constructor is private, so the friend startChildServices
// is the only creator.
ChildServices::ChildServices() : QObject(QCoreApplication::instance()) {}

ChildServices::~ChildServices() = default;

ChildServices* ChildServices::current() {
    return g_current.data();
}

void ChildServices::clearCurrent() {
    ChildServices* services = g_current.data();
    // The slot is cleared before disposal, so current() returns nullptr from here on, even though
    // the object lives until deleteLater runs.
    g_current = nullptr;
    // Route handlers of the stopped server may still be unwinding on this turn of the event loop.
    if (services)
        services->deleteLater();
}

quint16 ChildServices::apiPort() const {
    // Gives 0 before start, after a failed bind and after stop, never the configured port.
    return m_server && m_server->isRunning() ? m_server->port() : 0;
}

quint16 ChildServices::discoveryPort() const {
    return m_responder ? m_responder->boundPort() : 0;
}

QCoro::Task<ChildServices*> startChildServices(ChildServicesOptions options) {
    // A later call reuses the published bundle, and the options it passes are ignored.
    if (g_current)
        co_return g_current.data();
    if (g_starting) {
        // A second caller while the first start waits (a double click): it gets the first start's result.
        QPointer<ChildServices> pending = g_starting;
        // Resumes when the first start emits _startFinished, whichever way it ended; the slot then
        // tells success from failure.
        co_await qCoro(pending.data(), &ChildServices::_startFinished);
        if (g_current)
            co_return g_current.data();
        // The first start failed, so its stored error text is rethrown and both callers see the
        // same message.
        throw ChildServicesError(g_lastStartError.toStdString());
    }

    auto* services = new ChildServices();
    // Marked as starting before the first await, so a call made while _start is suspended takes
    // the waiting branch above.
    g_starting = services;
    try {
        co_await services->_start(options);
    } catch (...) {
        g_lastStartError = describeException(std::current_exception());
        g_starting = nullptr;
        // Emitted while g_starting is already null and g_current still empty, so woken waiters
        // take the failure path and rethrow g_lastStartError.
        Q_EMIT services->_startFinished();
        // Destroying the half-started services stops their timers and sockets; nothing was released, so the
        // persisted lock state stays as it was for the next start.
        delete services;
        throw ChildServicesError(g_lastStartError.toStdString());
    }
    // The slot is set before the signal, so woken waiters find g_current filled.
    g_starting = nullptr;
    g_current = services;
    Q_EMIT services->_startFinished();
    co_return services;
}

QCoro::Task<void> ChildServices::_start(ChildServicesOptions options) {
    // Each step awaits the previous one. A throw at any point leaves the members created so far
    // for the caller's delete to destroy.
    m_controller = std::make_unique<AppController>();
    co_await m_controller->init();

    m_tracker = co_await UsageTracker::create();

    m_ruleStore = std::make_unique<RuleStore>(co_await RuleStore::create());
    const TimeLimitRule rule = m_ruleStore->loadRule();
    // The name is wrapped in a shared holder that the lambdas below capture by value, so it lives
    // as long as any server or responder copy does.
    m_childName = std::make_shared<_StrRef>(_StrRef{m_ruleStore->loadChildName()});

    // The enforcer's lock-state callback fires a browser-policy sync without awaiting it, and the
    // reason text is ignored.
    m_enforcer =
        std::make_unique<ScheduleEnforcer>(*m_controller, *m_tracker, *m_ruleStore, rule,
                                           [](bool locked, const QString&) { syncPoliciesDetached(locked); });
    // Published as the process-wide enforcer right after construction, before the server that uses
    // it exists.
    ScheduleEnforcer::setCurrent(m_enforcer.get());

    m_identity = std::make_unique<DeviceIdentityStore>(co_await DeviceIdentityStore::create());

    const std::shared_ptr<_StrRef> name = m_childName;
    ChildServer::Services serverServices;
    serverServices.tracker = m_tracker.get();
    serverServices.controller = m_controller.get();
    serverServices.enforcer = m_enforcer.get();
    serverServices.ruleStore = m_ruleStore.get();
    serverServices.childNameProvider = [name] {
        return name->value;
    };
    // The server is a member of this bundle, so its event callback reaches _onEvent of the bundle
    // that created it.
    serverServices.onEvent = [this](const QString& event, const QVariant& payload) {
        _onEvent(event, payload);
    };
    serverServices.onChildNameChanged = [name](const QString& newName) {
        return storeChildName(name, newName);
    };
    ChildServer::Options serverOptions;
    serverOptions.bindAddress = options.bindAddress;
    serverOptions.port = options.apiPort;
    m_server = std::make_unique<ChildServer>(std::move(serverServices), serverOptions);
    // start() returns the LAN address. Success is judged by isRunning afterwards, and a failed
    // bind throws so the caller deletes the half-built bundle.
    m_lanIp = co_await m_server->start();
    if (!m_server->isRunning())
        throw ChildServicesError((QStringLiteral("Không mở được cổng ") + QString::number(options.apiPort) +
                                  QStringLiteral(": ") + m_server->lastError())
                                     .toStdString());

    // Tracking and enforcement begin only once the API port is bound.
    m_tracker->startTracking();
    m_enforcer->start();

    // The reply must name the port the API really listens on, which differs from the option when it was 0.
    DiscoveryResponder::Options discoveryOptions;
    discoveryOptions.bindAddress = options.bindAddress;
    discoveryOptions.port = options.discoveryPort;
    DeviceIdentityStore* identity = m_identity.get();
    // The name and pairing code are read through lambdas at reply time, so a rename or a new
    // pairing code shows in later replies without restarting the responder.
    m_responder = std::make_unique<DiscoveryResponder>(
        m_lanIp, m_server->port(), [name] { return name->value; },
        [identity] { return identity->pairingCode(); }, discoveryOptions);
    co_await m_responder->start();

    // The online-mode setting is only read and logged during a start.
    const OnlineModeStore online = co_await OnlineModeStore::create();
    if (online.isEnabled())
        Log::write(kClass,
                   QStringLiteral("Chế độ trực tuyến đang bật nhưng bản này chưa có kết nối đám mây."));

    // The loaded rule reaches the controller only after every service is running.
    co_await m_controller->applyRule(rule);

    // Awaited here, unlike the enforcer's detached syncs, so a failure throws out of _start. Any
    // lock reason other than none counts as locked.
    co_await BrowserPolicyWriter::syncForLockState(m_enforcer->reason() != LockReason::none, true);
}

QCoro::Task<void> ChildServices::setOnline(bool online) {
    // Opens the store afresh on each call and changes nothing in the running services.
    OnlineModeStore store = co_await OnlineModeStore::create();
    co_await store.setEnabled(online);
}

QCoro::Task<void> ChildServices::shutdown() {
    // A second call returns at once.
    if (m_shutDown)
        co_return;
    m_shutDown = true;
    // Guards against the bundle being destroyed while a later step is suspended; after each await,
    // the checks stop the method from touching members once it is gone.
    QPointer<ChildServices> self(this);
    const auto step = [](const QString& what, const std::exception_ptr& error) {
        Log::write(kClass,
                   QStringLiteral("Lỗi khi dừng ") + what + QStringLiteral(": ") + describeException(error));
    };

    // Each step has its own try, so one failure does not skip the steps after it.
    try {
        m_enforcer->stop();
    } catch (...) {
        step(QStringLiteral("bộ đánh giá"), std::current_exception());
    }
    try {
        m_tracker->stopTracking();
    } catch (...) {
        step(QStringLiteral("bộ đếm giờ"), std::current_exception());
    }
    // The stopped responder and server stay with the bundle until it is destroyed: handlers of requests
    // still in flight may yet come back to the server.
    try {
        m_responder->stop();
    } catch (...) {
        step(QStringLiteral("trả lời điểm danh"), std::current_exception());
    }
    try {
        co_await m_server->stop();
    } catch (...) {
        step(QStringLiteral("máy chủ LAN"), std::current_exception());
    }
    if (!self)
        co_return;
    try {
        co_await m_controller->stopAndRelease();
    } catch (...) {
        step(QStringLiteral("bộ điều khiển"), std::current_exception());
    }
    if (!self)
        co_return;
    try {
        // The last step: browser policy is cleared only after the controller has been released.
        co_await BrowserPolicyWriter::clear();
    } catch (...) {
        step(QStringLiteral("chính sách web"), std::current_exception());
    }
}

void ChildServices::_onEvent(const QString& event, const QVariant& payload) {
    // Only link requests are handled; every other event is dropped.
    if (event != QLatin1String("lan_link_request"))
        return;
    try {
        // The payload must be a map whose parentIp is a non-empty string; anything else is ignored
        // without a log line.
        if (payload.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantMap map = payload.toMap();
        const QVariant ip = map.value(QStringLiteral("parentIp"));
        if (ip.typeId() != QMetaType::QString || ip.toString().isEmpty())
            return;
        // With no prompt installed, the request is only logged.
        if (!m_linkRequestPrompt) {
            Log::write(kClass, QStringLiteral("Yêu cầu liên kết từ ") + ip.toString() +
                                   QStringLiteral(" đang chờ xác nhận trên máy này."));
            return;
        }
        // Only these three keys are forwarded; a key missing from the payload becomes an invalid
        // QVariant.
        const QVariantMap request{
            {QStringLiteral("parentDeviceId"), map.value(QStringLiteral("parentDeviceId"))},
            {QStringLiteral("parentLabel"), map.value(QStringLiteral("parentLabel"))},
            {QStringLiteral("parentIp"), ip},
        };
        m_linkRequestPrompt(request);
    } catch (...) {
        // An exception from the prompt is logged and is not passed back to the server.
        Log::write(kClass, QStringLiteral("Lỗi hỏi xác nhận liên kết: ") +
                               describeException(std::current_exception()));
    }
}
