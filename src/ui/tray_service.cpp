/*
 * Manages the tray icon, its menu and the close behaviour of one watched window. install puts the
 * program into tray mode: an event filter catches the window's Close event and passes it to the
 * close handler, or hides the window when no handler is set. The tray menu reopens the window or
 * exits, and the exit can first require an exit check. quitNow clears the browser policies, runs
 * prepareForExit, destroys the window and calls the quit action. prepareForExit undoes what
 * install set up, so a new install starts fresh.
 */
#include "tray_service.h"

#include "browser_policy_writer.h"
#include "error_text.h"
#include "log.h"
#include "shield_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>
#include <exception>

namespace {

void log(const QString& message) {
    Log::write(u"TrayService", message);
}

} // namespace

TrayService::TrayService(QObject* parent) : QObject(parent) {
    // By default, quitting ends the application's event loop with the given code, and the tray
    // probe asks Qt whether a system tray exists.
    m_quitAction = [](int code) {
        QCoreApplication::exit(code);
    };
    m_trayProbe = [] {
        return QSystemTrayIcon::isSystemTrayAvailable();
    };
}

TrayService::~TrayService() {
    if (m_window)
        m_window->removeEventFilter(this);
}

// Created on first call and parented to the application object, so a QCoreApplication must exist
// by then.
TrayService& TrayService::instance() {
    static TrayService* service = new TrayService(QCoreApplication::instance());
    return *service;
}

// Only one window is watched at a time; switching windows moves the filter to the new one.
void TrayService::setWindow(QWindow* window) {
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

QString TrayService::exitLabel() const {
    return m_requirePinToExit ? QStringLiteral("Thoát (cần PIN phụ huynh)")
                              : QStringLiteral("Thoát Quendoral");
}

// Prefers an icon file under assets next to the executable. It falls back to the drawn shield when
// that file is missing or has no usable sizes.
QIcon TrayService::trayIconImage() {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/tray_icon.ico"));
    if (QFileInfo::exists(path)) {
        const QIcon icon(path);
        if (!icon.availableSizes().isEmpty())
            return icon;
    }
    return ShieldIcon::icon();
}

// A repeated install only updates the tooltip and the exit label, which can change between PIN and
// no PIN. The tray is built only once.
void TrayService::install(const QString& tooltip, bool requirePinToExit) {
    m_requirePinToExit = requirePinToExit;
    m_tooltip = tooltip;
    if (m_installed) {
        try {
            if (m_tray)
                m_tray->setToolTip(tooltip);
            // The separator counts as an action, so index 0 is show, 1 is the separator and 2 is
            // exit.
            if (m_menu && m_menu->actions().size() >= 3)
                m_menu->actions().at(2)->setText(exitLabel());
        } catch (...) {
        }
        return;
    }
    m_installed = true;
    // This flag makes eventFilter intercept the window's Close event.
    m_preventClose = true;
    // With the close button intercepted the window is only ever hidden, and a hidden window must not end
    // the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Q_EMIT installedChanged();
    createTray();
}

void TrayService::createTray() {
    bool available = false;
    try {
        // The tray and menu are built in unique_ptrs and moved into the members only after show.
        // If anything throws, the catch leaves both members empty.
        if (m_trayProbe && m_trayProbe()) {
            auto tray = std::make_unique<QSystemTrayIcon>(trayIconImage());
            tray->setToolTip(m_tooltip);
            auto menu = std::make_unique<QMenu>();
            QAction* show = menu->addAction(QStringLiteral("Mở Quendoral"));
            menu->addSeparator();
            QAction* exit = menu->addAction(exitLabel());
            // Menu clicks go through menuItemDetached, so the coroutine runs unawaited and its
            // errors are logged.
            connect(show, &QAction::triggered, this, [this] { menuItemDetached(QStringLiteral("show")); });
            connect(exit, &QAction::triggered, this, [this] { menuItemDetached(QStringLiteral("exit")); });
            tray->setContextMenu(menu.get());
            // A left click brings the window back as "Mở Quendoral" does; the menu opens on a right click.
            connect(tray.get(), &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason r) {
                        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                            showFromTray();
                    });
            tray->show();
            m_menu = std::move(menu);
            m_tray = std::move(tray);
            available = true;
        }
    } catch (...) {
        log(QStringLiteral("Không tạo được icon khay: ") + describeException(std::current_exception()));
        m_tray.reset();
        m_menu.reset();
        available = false;
    }
    // The signal fires only when availability actually changes.
    if (m_trayAvailable != available) {
        m_trayAvailable = available;
        Q_EMIT trayAvailableChanged();
    }
}

void TrayService::removeTray() {
    if (m_tray)
        m_tray->hide();
    m_tray.reset();
    m_menu.reset();
    if (m_trayAvailable) {
        m_trayAvailable = false;
        Q_EMIT trayAvailableChanged();
    }
}

void TrayService::showFromTray() {
    if (!m_window)
        return;
    // The minimized state is cleared first, because show alone would leave a minimized window
    // minimized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void TrayService::hideToTray() {
    if (m_window)
        m_window->hide();
}

void TrayService::onWindowClose() {
    if (m_closeHandler)
        m_closeHandler();
    else
        hideToTray();
}

QCoro::Task<void> TrayService::menuItemDetached(QString item) {
    try {
        co_await onTrayMenuItemClick(item);
    } catch (...) {
        log(QStringLiteral("Lỗi menu khay: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<void> TrayService::onTrayMenuItemClick(QString item) {
    if (item == QLatin1String("show")) {
        showFromTray();
        co_return;
    }
    if (item != QLatin1String("exit"))
        co_return;
    showFromTray();
    if (m_requirePinToExit) {
        // With a PIN required but no exit check registered, exit does nothing beyond showing the
        // window.
        if (!m_exitCheck)
            co_return;
        // Keep the check alive even if the screen registers a new one while the dialog is open.
        const ExitCheck check = m_exitCheck;
        QPointer self(this);
        const bool allowed = co_await check();
        if (!self || !allowed)
            co_return;
    }
    co_await quitNow();
}

QCoro::Task<void> TrayService::quitNow() {
    QPointer self(this);
    try {
        // A failure to clear the browser policies is logged but does not stop the exit.
        co_await BrowserPolicyWriter::clear();
    } catch (...) {
        log(QStringLiteral("Không gỡ được chính sách web: ") + describeException(std::current_exception()));
    }
    // If this object was destroyed during the await, the remaining steps are skipped.
    if (!self)
        co_return;
    try {
        prepareForExit();
    } catch (...) {
    }
    try {
        if (m_window) {
            m_window->hide();
            // The window is hidden first, then its native resources are released, before the quit
            // action runs.
            m_window->destroy();
        }
    } catch (...) {
    }
    try {
        if (m_quitAction)
            m_quitAction(0);
    } catch (...) {
    }
}

// Each step is guarded so that one failure does not skip the others. Clearing the close handler
// drops any closure a screen registered.
void TrayService::prepareForExit() {
    try {
        m_preventClose = false;
        QGuiApplication::setQuitOnLastWindowClosed(true);
    } catch (...) {
    }
    try {
        removeTray();
    } catch (...) {
    }
    if (m_installed) {
        m_installed = false;
        Q_EMIT installedChanged();
    }
    m_closeHandler = nullptr;
}

bool TrayService::eventFilter(QObject* watched, QEvent* event) {
    // Acts only on Close events of the watched window while closing is prevented. Ignoring the
    // event keeps the window open, and returning true stops further delivery.
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        onWindowClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
