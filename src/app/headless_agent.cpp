/*
 * Runs the child agent's start-up as a coroutine on the event loop, then waits for SignalWatcher
 * to report a termination request and shuts the services down. Three members coordinate the two
 * paths: m_starting defers a stop that arrives mid-start by keeping its signal number, which _run
 * replays once the services are up; m_stopping lets _stop run once and turns any further request
 * into an immediate exit with 1. Each resumption after a co_await checks a QPointer, because the
 * agent may be deleted while suspended.
 */
#include "headless_agent.h"

#include "app_paths.h"
#include "cli.h"
#include "log.h"
#include "role_store.h"
#include "signal_watcher.h"
#include "startup.h"

#include <QCoreApplication>
#include <QTimer>
#include <exception>

namespace {
const QString kClass = QStringLiteral("HeadlessAgent");
}

HeadlessAgent::HeadlessAgent(ChildServicesOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_watcher(new SignalWatcher(this)) {
    connect(m_watcher, &SignalWatcher::terminationRequested, this, &HeadlessAgent::_onTermination);
}

HeadlessAgent::~HeadlessAgent() = default;

void HeadlessAgent::start() {
    // Deferred so that the caller can enter the event loop first; QCoreApplication::exit has no
    // effect while no loop runs.
    QTimer::singleShot(0, this, [this] { _run(); });
}

void HeadlessAgent::_onTermination(int signalNumber) {
    if (m_stopping) {
        // A second request while the services stop: the user does not want to wait any longer.
        Log::write(kClass, QStringLiteral("Tín hiệu dừng lần hai — thoát ngay."));
        QCoreApplication::exit(1);
        return;
    }
    // While starting, m_services is still unset, so stopping now would exit without shutting
    // anything down; the number is kept for the end of _run.
    if (m_starting) {
        m_stopRequestedBy = signalNumber;
        return;
    }
    _stop(signalNumber);
}

QCoro::Task<void> HeadlessAgent::_run() {
    QPointer<HeadlessAgent> self(this);
    m_starting = true;
    try {
        Startup::_loadAppVersion();
        Startup::_migrateLegacyAppData();
        Startup::_restoreFromSecureBackup();
        RoleStore roles = co_await RoleStore::create();
        // The role is written before the services start, so the setting and its machine-wide
        // mirror already say child even if the start then fails.
        co_await roles.setRole(AppRole::child);
        ChildServices* services = co_await startChildServices(m_options);
        // If the agent was deleted during the await, the services pointer is never stored.
        if (!self)
            co_return;
        m_services = services;
    } catch (const ChildServicesError& e) {
        if (self)
            _failStart(QString::fromUtf8(e.what()),
                       QStringLiteral("the API port ") + QString::number(m_options.apiPort) +
                           QStringLiteral(" is in use or cannot be opened on this address. Stop the program "
                                          "that holds it or choose another port with --api-port."));
        co_return;
    } catch (const std::exception& e) {
        if (self)
            _failStart(QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
        co_return;
    }
    // Cleared here only on success; _failStart clears it on the failure paths.
    m_starting = false;

    // A discovery port of 0 is only warned about; the agent keeps running on the API port alone.
    if (m_services->discoveryPort() == 0)
        Cli::printErr(
            QStringLiteral("Cảnh báo: không mở được cổng điểm danh UDP ") +
            QString::number(m_options.discoveryPort) +
            QStringLiteral("; phụ huynh cần nhập địa chỉ máy này bằng tay.\nWarning: the discovery port "
                           "could not be opened; parents must enter this PC's address by hand.\n"));
    Log::write(kClass, QStringLiteral("Đang chạy không giao diện ") + Startup::versionText() +
                           QStringLiteral(" — API cổng ") + QString::number(m_services->apiPort()) +
                           QStringLiteral(", điểm danh UDP cổng ") +
                           QString::number(m_services->discoveryPort()) +
                           QStringLiteral(", thư mục dữ liệu ") + AppPaths::dataDir());
    // Replays a stop request that arrived while starting.
    if (m_stopRequestedBy != 0)
        co_await _stop(m_stopRequestedBy);
}

void HeadlessAgent::_failStart(const QString& reason, const QString& explanation) {
    m_starting = false;
    Cli::printErr(QStringLiteral("Không khởi động được dịch vụ của máy trẻ: ") + reason +
                  QStringLiteral("\nThe child services could not start: ") + explanation + QLatin1Char('\n'));
    QCoreApplication::exit(1);
}

// The m_stopping check keeps shutdown() from running twice when a deferred request and a new
// signal meet.
QCoro::Task<void> HeadlessAgent::_stop(int signalNumber) {
    if (m_stopping)
        co_return;
    m_stopping = true;
    QPointer<HeadlessAgent> self(this);
    Log::write(kClass, QStringLiteral("Nhận tín hiệu ") + QString::number(signalNumber) +
                           QStringLiteral(" — đang dừng các dịch vụ."));
    if (m_services) {
        try {
            co_await m_services->shutdown();
        } catch (...) {
            // shutdown() swallows each step's failure; nothing else can stop the exit now.
        }
    }
    if (!self)
        co_return;
    Log::write(kClass, QStringLiteral("Đã dừng."));
    QCoreApplication::exit(0);
}
