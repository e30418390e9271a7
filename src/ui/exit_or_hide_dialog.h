#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class TrayService;

// The parent role's question when the window is closed: keep running hidden in the tray, or quit. Without a
// tray icon hiding would leave no way back to the window, so the only choice is then to quit.
class ExitOrHideDialog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExitOrHideDialog)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString checkboxText READ checkboxText CONSTANT)
    Q_PROPERTY(QString warningText READ warningText CONSTANT)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY changed)
    Q_PROPERTY(bool runHidden READ runHidden WRITE setRunHidden NOTIFY changed)
    Q_PROPERTY(bool checkboxEnabled READ trayAvailable NOTIFY changed)
    Q_PROPERTY(QString checkboxSubtitle READ checkboxSubtitle NOTIFY changed)
    Q_PROPERTY(bool warningVisible READ warningVisible NOTIFY changed)
    Q_PROPERTY(QString mainButtonText READ mainButtonText NOTIFY changed)
public:
    explicit ExitOrHideDialog(TrayService& tray, QObject* parent = nullptr);

    // Opens the dialog and waits: "quit", "hide", or "" when it was cancelled.
    QCoro::Task<QString> ask();
    // The close handler: asks, then quits or hides the window accordingly.
    QCoro::Task<void> _askExitOrHide();

    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();

    static QString title() { return QStringLiteral("Đóng Quendoral?"); }
    static QString text() { return QStringLiteral("Bạn muốn đóng cửa sổ Quendoral."); }
    static QString checkboxText() { return QStringLiteral("Chạy ẩn dưới khay hệ thống"); }
    static QString warningText() {
        return QStringLiteral("⚠️ Thoát hẳn thì sẽ không theo dõi được máy con nữa cho tới khi bạn mở lại "
                              "app.");
    }
    bool isOpen() const { return m_open; }
    bool trayAvailable() const { return m_trayAvailable; }
    bool runHidden() const { return m_runHidden; }
    void setRunHidden(bool hidden);
    QString checkboxSubtitle() const;
    bool warningVisible() const { return !m_runHidden; }
    QString mainButtonText() const;

Q_SIGNALS:
    void openChanged();
    void changed();
    void finished(const QString& answer);

private:
    void close(const QString& answer);

    TrayService* m_tray;
    bool m_open = false;
    bool m_trayAvailable = false;
    bool m_runHidden = false;
};
