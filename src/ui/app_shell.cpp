/*
 * Builds the main QML window and keeps track of which screen it shows. load() registers the
 * QML-visible types once, sets the window icon and the "icons" image provider, and passes this
 * shell and the tray service to Main.qml as the initial properties "shell" and "tray". It then
 * loads Main.qml and returns its first root as a window. show() swaps the page name and its state
 * object together and emits pageChanged, which moves page, pageUrl and pageState at once. The
 * previous state object is deleted later through the event loop.
 */
#include "app_shell.h"

#include "exit_or_hide_dialog.h"
#include "home_page.h"
#include "icon_provider.h"
#include "parent_pending_screen.h"
#include "role_chooser_screen.h"
#include "shield_icon.h"
#include "start_failed_screen.h"
#include "tray_service.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml>

namespace {

void registerTypes() {
    // Guarded so a second load() does not register the same QML types again.
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto reason = QStringLiteral("made by the program");
    // Uncreatable: QML can read these types' properties and enums but cannot instantiate them, and
    // the reason string is the error QML reports if it tries.
    qmlRegisterUncreatableType<AppShell>("Quendoral", 1, 0, "AppShellState", reason);
    qmlRegisterUncreatableType<HomePage>("Quendoral", 1, 0, "HomePageState", reason);
    qmlRegisterUncreatableType<RoleChooserScreen>("Quendoral", 1, 0, "RoleChooserState", reason);
    qmlRegisterUncreatableType<ParentPendingScreen>("Quendoral", 1, 0, "ParentPendingState", reason);
    qmlRegisterUncreatableType<StartFailedScreen>("Quendoral", 1, 0, "StartFailedState", reason);
    qmlRegisterUncreatableType<ExitOrHideDialog>("Quendoral", 1, 0, "ExitOrHideState", reason);
    qmlRegisterUncreatableType<TrayService>("Quendoral", 1, 0, "TrayServiceState", reason);
}

} // namespace

AppShell::AppShell(QObject* parent) : QObject(parent) {}

AppShell::~AppShell() {
    // show() parents the current state object to this shell, and it is deleted here directly; the
    // QPointer is null if that object is already gone.
    delete m_state.data();
}

void AppShell::useMaterialStyle() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

QQuickWindow* AppShell::load(QQmlApplicationEngine& engine) {
    registerTypes();
    QGuiApplication::setWindowIcon(ShieldIcon::icon());
    engine.addImageProvider(QStringLiteral("icons"), new IconProvider);
    // Initial properties apply to objects created by later load() calls, so they are set before
    // Main.qml is loaded.
    engine.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(this)},
                                 {QStringLiteral("tray"), QVariant::fromValue(&TrayService::instance())}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    const QList<QObject*> roots = engine.rootObjects();
    // Null when Main.qml failed to load or its first root is not a QQuickWindow.
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

QUrl AppShell::pageUrl() const {
    if (m_page == QLatin1String("home"))
        return QUrl(QStringLiteral("qrc:/qml/HomePage.qml"));
    if (m_page == QLatin1String("parent"))
        return QUrl(QStringLiteral("qrc:/qml/ParentPendingScreen.qml"));
    if (m_page == QLatin1String("failed"))
        return QUrl(QStringLiteral("qrc:/qml/StartFailedScreen.qml"));
    if (m_page == QLatin1String("chooser"))
        return QUrl(QStringLiteral("qrc:/qml/RoleChooserScreen.qml"));
    // Any other page name yields an empty URL.
    return {};
}

void AppShell::show(const QString& page, QObject* state) {
    // Kept so it can be deleted after the window has moved to the new page.
    QObject* previous = m_state.data();
    // Reparenting makes the shell own the new state; a null state is accepted and leaves pageState
    // null.
    if (state)
        state->setParent(this);
    m_page = page;
    m_state = state;
    Q_EMIT pageChanged();
    // The window replaces its page during pageChanged; the old page item goes with the next deferred
    // deletions, and the state object it was bound to right after it.
    if (previous && previous != state)
        previous->deleteLater();
}
