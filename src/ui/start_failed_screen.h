#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

// Shown instead of the home screen when the child services of a PC already set up as the child's cannot
// start (typically: another Quendoral agent holds the LAN port). The role chooser is deliberately not
// offered here, since picking a role needs no PIN.
class StartFailedScreen final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartFailedScreen)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    using Retry = std::function<QCoro::Task<void>()>;

    StartFailedScreen(QString error, Retry retry, QObject* parent = nullptr);

    Q_INVOKABLE void retry();
    QCoro::Task<void> _retry();

    static QString title() { return QStringLiteral("Chưa bật được chế độ Trẻ em"); }
    QString message() const;
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void changed();

private:
    QString m_error;
    Retry m_retry;
    bool m_busy = false;
};
