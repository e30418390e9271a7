// The windowed program's role changes, driven through its screens in this process (offscreen): the role
// chooser, the child role with its services and tray, the role switch back, the parent placeholder, and the
// failure screen when the child services cannot start.
#include "app_controller.h"
#include "child_services.h"
#include "coro_test.h"
#include "exit_or_hide_dialog.h"
#include "gui_shell.h"
#include "home_page.h"
#include "parent_pending_screen.h"
#include "role_chooser_screen.h"
#include "secure_backup.h"
#include "settings_store.h"
#include "start_failed_screen.h"
#include "temp_data_dir.h"
#include "tray_service.h"

#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace {

// Port 0 lets the system choose, so tests do not collide; a test that passes an API port can force
// a bind clash.
ChildServicesOptions loopback(quint16 apiPort = 0) {
    ChildServicesOptions options;
    options.bindAddress = QHostAddress::LocalHost;
    options.apiPort = apiPort;
    options.discoveryPort = 0;
    return options;
}

QString storedRole(TempDataDir& dir) {
    // Reloads before reading, so the role the running shell wrote is seen; an absent role reads as
    // empty.
    dir.settings().reload();
    return dir.settings().getString(QStringLiteral("morvantel_role")).value_or(QString());
}

} // namespace

// Each test creates its TempDataDir before the shell, so the shell starts on an empty data folder.
// cleanup stops any child services and the tray, so the next test starts without them.
class TestGuiShell : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiShell> startShell(ChildServicesOptions options = loopback()) {
        auto shell = std::make_unique<GuiShell>(GuiOptions{}, options);
        shell->start();
        // The first page may appear only after the event loop runs; a null return means no page
        // came within 20 seconds.
        if (!TestLib::waitUntil([&] { return !shell->shell().page().isEmpty(); }, 20000))
            return nullptr;
        return shell;
    }

    void stopServices() {
        // Shutdown is awaited before the current instance is cleared; with no services running,
        // nothing is done.
        TestLib::runCoro([]() -> QCoro::Task<void> {
            if (ChildServices* services = ChildServices::current()) {
                co_await services->shutdown();
                ChildServices::clearCurrent();
            }
        });
        TrayService::instance().prepareForExit();
        // A short event pump lets the tray teardown take effect before the next test.
        TestLib::processEventsFor(20);
    }

private Q_SLOTS:
    void init() {
        // A no-op quit action, so nothing a test triggers ends the test process.
        TrayService::instance().setQuitAction([](int) {});
    }
    void cleanup() { stopServices(); }

    void newPcPicksTheChildRoleAndSwitchesBack() {
        TempDataDir dir;
        auto shell = startShell();
        QVERIFY(shell);
        // A data folder with no stored role opens on the chooser, with neither services nor tray
        // running.
        QCOMPARE(shell->window()->title(), QStringLiteral("Quendoral"));
        QCOMPARE(shell->window()->minimumSize(), QSize(440, 620));
        QCOMPARE(shell->shell().page(), QStringLiteral("chooser"));
        QVERIFY(!ChildServices::current());
        QVERIFY(!TrayService::instance().installed());

        auto* chooser = qobject_cast<RoleChooserScreen*>(shell->shell().pageState());
        QVERIFY(chooser);
        // Picking the child role stores it, mirrors it to the secure backup, starts the services
        // and installs a tray that needs the PIN to exit.
        chooser->pickChild();
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("home"); }, 20000));
        QCOMPARE(storedRole(dir), QStringLiteral("child"));
        QCOMPARE(SecureBackup::readRole().value_or(QString()), QStringLiteral("child"));
        QVERIFY(ChildServices::current());
        QVERIFY(TrayService::instance().installed());
        QCOMPARE(TrayService::instance().tooltip(), QStringLiteral("Quendoral — đang bảo vệ"));
        QVERIFY(TrayService::instance().requirePinToExit());
        QVERIFY(ChildServices::current()->hasLinkRequestPrompt());

        // Closing the window in the child role only hides it.
        shell->window()->show();
        // In the child role, closing hides the window while the services keep running.
        shell->window()->close();
        QVERIFY(!shell->window()->isVisible());
        QVERIFY(ChildServices::current());

        // No PIN yet: the role switch asks nothing.
        auto* home = qobject_cast<HomePage*>(shell->shell().pageState());
        QVERIFY(home);
        // Switching back stops the services, removes the tray and clears the stored role.
        home->switchRole();
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("chooser"); }, 20000));
        QVERIFY(!ChildServices::current());
        QVERIFY(!TrayService::instance().installed());
        QVERIFY(storedRole(dir).isEmpty());
        // Only the parent role erases the mirror.
        QCOMPARE(SecureBackup::readRole().value_or(QString()), QStringLiteral("child"));
    }

    void storedChildRoleStartsOnTheHomeScreen() {
        TempDataDir dir;
        // A role stored before start makes the shell skip the chooser.
        dir.settings().setString(QStringLiteral("morvantel_role"), QStringLiteral("child"));
        auto shell = startShell();
        QVERIFY(shell);
        QCOMPARE(shell->shell().page(), QStringLiteral("home"));
        QVERIFY(ChildServices::current());
        QVERIFY(TrayService::instance().installed());
    }

    void switchRoleWithPinNeedsIt() {
        TempDataDir dir;
        dir.settings().setString(QStringLiteral("morvantel_role"), QStringLiteral("child"));
        // The PIN is set through a separate controller on the same settings before the shell
        // starts.
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            AppController controller(&dir.settings());
            co_await controller.setPin(QStringLiteral("2468"));
        });
        auto shell = startShell();
        QVERIFY(shell);
        auto* home = qobject_cast<HomePage*>(shell->shell().pageState());
        QVERIFY(home);
        home->switchRole();
        QVERIFY(TestLib::waitUntil([&] { return home->pinDialogOpen(); }));
        // A wrong PIN must leave the home page and the services in place; the short event pump
        // gives a wrongful switch time to show.
        home->submitPin(QStringLiteral("1111"));
        TestLib::processEventsFor(50);
        QCOMPARE(shell->shell().page(), QStringLiteral("home"));
        QVERIFY(ChildServices::current());

        home->switchRole();
        QVERIFY(TestLib::waitUntil([&] { return home->pinDialogOpen(); }));
        // The right PIN then completes the switch to the chooser.
        home->submitPin(QStringLiteral("2468"));
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("chooser"); }, 20000));
        QVERIFY(!ChildServices::current());
    }

    void parentRoleShowsThePlaceholder() {
        TempDataDir dir;
        auto shell = startShell();
        QVERIFY(shell);
        SecureBackup::saveRole(); // a mirror left by an earlier child role
        auto* chooser = qobject_cast<RoleChooserScreen*>(shell->shell().pageState());
        QVERIFY(chooser);
        // Unlike the child role, the parent role starts no services, yet it installs a tray that
        // needs no PIN and has a close handler.
        chooser->pickParent();
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("parent"); }));
        QCOMPARE(storedRole(dir), QStringLiteral("parent"));
        QVERIFY(!SecureBackup::readRole()); // the parent role erases the mirror
        QVERIFY(!ChildServices::current());
        QVERIFY(TrayService::instance().installed());
        QVERIFY(!TrayService::instance().requirePinToExit());
        QCOMPARE(TrayService::instance().tooltip(), QStringLiteral("Quendoral — Phụ huynh"));
        QVERIFY(TrayService::instance().hasCloseHandler());

        auto* parent = qobject_cast<ParentPendingScreen*>(shell->shell().pageState());
        QVERIFY(parent);
        QVERIFY(parent->message().contains(QStringLiteral("chưa có trong phiên bản này")));
        // Closing asks instead of hiding.
        shell->window()->show();
        shell->window()->close();
        // Closing in the parent role keeps the window visible and opens the exit-or-hide dialog;
        // cancelling it leaves the parent page in place.
        QVERIFY(shell->window()->isVisible());
        QVERIFY(parent->closeDialog()->isOpen());
        parent->closeDialog()->cancel();

        // Choosing again clears the stored role and removes the tray.
        parent->chooseAgain();
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("chooser"); }));
        QVERIFY(storedRole(dir).isEmpty());
        QVERIFY(!TrayService::instance().installed());
    }

    void childServicesThatCannotStartGetTheirOwnScreen() {
        TempDataDir dir;
        dir.settings().setString(QStringLiteral("morvantel_role"), QStringLiteral("child"));
        // The blocker holds a loopback port that is then given to the child services as their API
        // port, so their start fails.
        auto blocker = std::make_unique<QTcpServer>();
        QVERIFY(blocker->listen(QHostAddress::LocalHost, 0));
        auto shell = startShell(loopback(blocker->serverPort()));
        QVERIFY(shell);
        QCOMPARE(shell->shell().page(), QStringLiteral("failed"));
        QVERIFY(!ChildServices::current());
        auto* failed = qobject_cast<StartFailedScreen*>(shell->shell().pageState());
        QVERIFY(failed);
        // The failure screen names the port that could not be used.
        QVERIFY(failed->message().contains(QString::number(blocker->serverPort())));

        // Freeing the port before the retry lets the same options bind, and the shell reaches
        // home.
        blocker.reset();
        failed->retry();
        QVERIFY(TestLib::waitUntil([&] { return shell->shell().page() == QLatin1String("home"); }, 20000));
        QVERIFY(ChildServices::current());
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init before and
// cleanup after each one.
QTEST_MAIN(TestGuiShell)
#include "test_gui_shell.moc"
