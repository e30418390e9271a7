#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One windowed Quendoral per data folder. Two windows on the same folder would fight over the settings, the
// LAN port and the tray; a second start instead asks the running one to show its window and ends. The local
// socket is named after a hash of the folder path, so separate folders (other users, tests) never meet.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString serverName(const QString& dataDir);
    QString serverName() const { return m_name; }

    // True when this process is now the instance for the folder. False when another one answered; it has
    // been asked to show its window.
    QCoro::Task<bool> acquire();

    // True when another instance answered for this folder; it has been asked to show its window.
    QCoro::Task<bool> notifyRunning();

Q_SIGNALS:
    // Another start asked this instance to show its window.
    void showRequested();

private:
    bool listen();
    void onNewConnection();

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};
