#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) into a signal on the event loop, so that the
// headless agent can stop its services in order. The operating-system handler only wakes the loop; all the
// work happens in slots. One watcher per process.
class SignalWatcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalWatcher)
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // False when the handlers could not be installed (the process then ends the default way).
    bool isInstalled() const { return m_installed; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void _onWake();

    bool m_installed = false;
    QSocketNotifier* m_notifier = nullptr;
};
