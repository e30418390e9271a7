#pragma once

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The notification-area icon, the window's close button and the ways out of the program. Closing the window
// never ends the program while the tray is installed: the child role hides the window (the agent keeps
// enforcing), the parent role asks through its close handler. Quitting removes the browser policies first so
// that a child PC is never left with a web block nobody lifts.
//
// One instance per process (instance()); tests may make their own.
class TrayService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayService)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
public:
    // The PIN confirmation of the child home screen: true lets the tray's exit go on.
    using ExitCheck = std::function<QCoro::Task<bool>()>;
    using CloseHandler = std::function<void()>;
    using QuitAction = std::function<void(int exitCode)>;
    // Whether a tray icon can be shown here; the platform's answer unless a test set one.
    using TrayProbe = std::function<bool()>;

    explicit TrayService(QObject* parent = nullptr);
    ~TrayService() override;

    static TrayService& instance();

    // The main window whose close button is intercepted and which the tray shows and hides (not owned).
    void setWindow(QWindow* window);
    QWindow* window() const { return m_window; }

    void install(const QString& tooltip, bool requirePinToExit = true);
    void showFromTray();
    void hideToTray();
    void onWindowClose();
    QCoro::Task<void> onTrayMenuItemClick(QString item);
    QCoro::Task<void> quitNow();
    void prepareForExit();

    void setExitCheck(ExitCheck check) { m_exitCheck = std::move(check); }
    bool hasExitCheck() const { return bool(m_exitCheck); }
    void setCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }
    bool hasCloseHandler() const { return bool(m_closeHandler); }
    // How the process finally ends; QCoreApplication::exit by default. Tests record the call instead.
    void setQuitAction(QuitAction action) { m_quitAction = std::move(action); }
    void setTrayProbe(TrayProbe probe) { m_trayProbe = std::move(probe); }

    bool requirePinToExit() const { return m_requirePinToExit; }
    bool installed() const { return m_installed; }
    bool trayAvailable() const { return m_trayAvailable; }
    QString tooltip() const { return m_tooltip; }
    // The label of the menu's exit entry for the current setting.
    QString exitLabel() const;
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

    // "assets/tray_icon.ico" next to the executable; the drawn mark when that file is missing or unreadable.
    static QIcon trayIconImage();

Q_SIGNALS:
    void trayAvailableChanged();
    void installedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createTray();
    void removeTray();
    QCoro::Task<void> menuItemDetached(QString item);

    QPointer<QWindow> m_window;
    ExitCheck m_exitCheck;
    CloseHandler m_closeHandler;
    QuitAction m_quitAction;
    TrayProbe m_trayProbe;
    bool m_requirePinToExit = true;
    bool m_installed = false;
    bool m_trayAvailable = false;
    bool m_preventClose = false;
    QString m_tooltip;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_menu;
};
