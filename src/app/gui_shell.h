#pragma once

#include "app_shell.h"
#include "child_services.h"
#include "gui_options.h"
#include "parent_pending_screen.h"
#include "role_chooser_screen.h"
#include "single_instance.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

class HomePage;

// The windowed program: its start-up sequence, the role it runs in and the switches between the screens.
// The screens' state classes ask it for what lies outside them (storing the role, starting and stopping the
// child services, the tray).
class GuiShell final : public QObject, public RoleChooserHost, public ParentPendingHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GuiShell)
public:
    GuiShell(GuiOptions options, ChildServicesOptions services, QObject* parent = nullptr);
    ~GuiShell() override;

    // Begins the start-up sequence on the next turn of the event loop. The loop ends with 0 when another
    // window already runs for this data folder (it is asked to come forward instead), with 1 when the
    // window cannot be created.
    void start();
    QCoro::Task<void> _startUp();

    // RoleChooserHost
    QCoro::Task<void> storeRole(bool child) override;
    QCoro::Task<void> startChild() override;
    void showParentScreen() override;
    void showChildShell() override;
    // ParentPendingHost
    QCoro::Task<void> backToRoleChooser() override;

    // Stops the child services, removes the tray icon, forgets the role and shows the role chooser.
    QCoro::Task<void> switchRole();

    QQuickWindow* window() const { return m_window; }
    AppShell& shell() { return m_shell; }

private:
    void showRoleChooser();
    void showStartFailed(const QString& error);
    QCoro::Task<void> _showChildRole();
    QCoro::Task<void> _takeScreenshots();
    QCoro::Task<void> _startDetached();
    QCoro::Task<void> _switchRoleDetached();

    GuiOptions m_options;
    ChildServicesOptions m_servicesOptions;
    SingleInstance m_instance;
    // The shell outlives the engine, so that no page item is left bound to a state object that is gone.
    AppShell m_shell;
    QQmlApplicationEngine m_engine;
    QPointer<QQuickWindow> m_window;
};
