#pragma once

#include "child_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class SignalWatcher;

// The child agent without a window or tray icon: the start-up preparations, the role "child", then the child
// services until SIGINT or SIGTERM. It ends the event loop with 0 after an orderly stop and with 1 when the
// services could not start (the reason goes to standard error).
class HeadlessAgent final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeadlessAgent)
public:
    explicit HeadlessAgent(ChildServicesOptions options, QObject* parent = nullptr);
    ~HeadlessAgent() override;

    // Begins on the next turn of the event loop.
    void start();
    ChildServices* services() const { return m_services.data(); }

private:
    QCoro::Task<void> _run();
    QCoro::Task<void> _stop(int signalNumber);
    void _onTermination(int signalNumber);
    void _failStart(const QString& reason, const QString& explanation);

    ChildServicesOptions m_options;
    SignalWatcher* m_watcher;
    QPointer<ChildServices> m_services;
    bool m_starting = false;
    int m_stopRequestedBy = 0;
    bool m_stopping = false;
};
