/*
 * Tests the tray service singleton: installing with or without a working tray icon, catching
 * window close to hide the window, the "show" and "exit" menu items, exit gated by the parent PIN
 * through HomePage, browser policy removal when quitting while locked, and the exit-or-hide
 * dialog. TrayRig resets the shared singleton in its constructor and destructor and swaps the quit
 * action for a recorder, so each test starts from a known state and no quit ends the test process.
 * Tray availability comes from an injected probe instead of the desktop.
 */
#include "home_rig.h"

#include "browser_policy_reg.h"
#include "browser_policy_writer.h"
#include "exit_or_hide_dialog.h"
#include "fake_process_runner.h"
#include "system_tools.h"
#include "tray_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

namespace {

// Installing with only a tooltip, as with this one, keeps the PIN requirement on exit; passing
// false as the second argument drops it, as exitWithoutAnyCheckIsRefused shows.
const QString kChildTooltip = QStringLiteral("Quendoral — đang bảo vệ");

// A tray service on its own window, with the quit recorded instead of ending the test.
struct TrayRig {
    QWindow window;
    // A reference to the process-wide instance, so state left by one test carries into the next
    // unless it is reset.
    TrayService& tray = TrayService::instance();
    // Each exit code passed to the quit action, in order; a completed quit shows up as {0}.
    QList<int> quits;

    // trayWorks feeds the tray probe and defaults to false, so most tests run as if there were no
    // system tray.
    explicit TrayRig(bool trayWorks = false) {
        // Clears any icon, install state and close handler left by an earlier test before the new
        // hooks are set.
        tray.prepareForExit();
        tray.setExitCheck({});
        tray.setQuitAction([this](int code) { quits.append(code); });
        tray.setTrayProbe([trayWorks] { return trayWorks; });
        tray.setWindow(&window);
        window.resize(200, 200);
        window.show();
    }
    ~TrayRig() {
        tray.prepareForExit();
        // Drops the pointer to the window, which is destroyed with the rig while the singleton
        // lives on.
        tray.setWindow(nullptr);
        tray.setExitCheck({});
    }

    void close() { window.close(); }

    // Picks a tray menu entry and lets `whileWaiting` answer the PIN dialog if one opens.
    void menu(const QString& item, HomePage* page = nullptr, std::function<void()> answer = {}) {
        // runCoro blocks until the menu action's task finishes; meanwhile a 5 ms poll waits for
        // the page's PIN dialog and runs answer the first time it appears, with answered stopping
        // a second run.
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            QTimer poll;
            bool answered = false;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (page && answer && !answered && page->pinDialogOpen()) {
                    answered = true;
                    answer();
                }
            });
            poll.start(5);
            co_await tray.onTrayMenuItemClick(item);
        });
    }
};

// Reads the bytes as 16-bit little-endian code units after dropping the first two, and ignores a
// trailing odd byte; fewer than two bytes gives an empty string. For example, the bytes xx yy 41
// 00 42 00 give "AB".
QString decodeRegFile(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return {};
    QString text;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
    return text;
}

} // namespace

class TestTrayService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In the child role, closing only hides the window, the tray stays installed and nothing
    // quits; the "show" item brings the window back.
    void childCloseHidesAndShowBringsBack() {
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        QVERIFY(rig.tray.installed());
        QVERIFY(rig.window.isVisible());
        rig.close();
        QVERIFY(!rig.window.isVisible());
        QVERIFY(rig.tray.installed());
        QVERIFY(rig.quits.isEmpty());
        rig.menu(QStringLiteral("show"));
        QVERIFY(rig.window.isVisible());
    }

    // With the probe reporting no tray, no icon is made, but close still hides the window instead
    // of quitting.
    void withoutTrayTheCloseIsStillIntercepted() {
        TrayRig rig(false);
        rig.tray.install(kChildTooltip);
        QVERIFY(!rig.tray.trayAvailable());
        QVERIFY(!rig.tray.trayIcon());
        rig.close();
        QVERIFY(!rig.window.isVisible());
        QVERIFY(rig.quits.isEmpty());
    }

    // The menu holds three entries with a separator in the middle; a second install reuses the
    // same icon object.
    void trayIconMenuAndTooltip() {
        TrayRig rig(true);
        rig.tray.install(kChildTooltip);
        QVERIFY(rig.tray.trayAvailable());
        QSystemTrayIcon* icon = rig.tray.trayIcon();
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), kChildTooltip);
        QVERIFY(!icon->icon().isNull());
        const QList<QAction*> actions = icon->contextMenu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QStringLiteral("Mở Quendoral"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Thoát (cần PIN phụ huynh)"));

        // A second install only changes the tooltip (and the exit label with it).
        rig.tray.install(QStringLiteral("Quendoral — Phụ huynh"), false);
        QCOMPARE(rig.tray.trayIcon(), icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Quendoral — Phụ huynh"));
        // The actions taken before the second install are still the live ones, so their labels are
        // updated in place.
        QCOMPARE(actions[2]->text(), QStringLiteral("Thoát Quendoral"));

        rig.tray.prepareForExit();
        QVERIFY(!rig.tray.trayIcon());
        QVERIFY(!rig.tray.trayAvailable());
        QVERIFY(!rig.tray.installed());
    }

    // Looks for the icon in an assets folder next to the built program and skips when it is
    // absent.
    void shippedIconFileReads() {
        const QString path = QStringLiteral(QUENDORAL_BINARY);
        const QString ico = QFileInfo(path).absolutePath() + QStringLiteral("/assets/tray_icon.ico");
        if (!QFileInfo::exists(ico))
            QSKIP("the program's assets are not built");
        const QIcon icon(ico);
        QVERIFY(!icon.availableSizes().isEmpty());
        QVERIFY(!icon.pixmap(18, 18).isNull());
    }

    // A wrong PIN shows the window for the prompt, sets the notice and keeps the tray; cancelling
    // also keeps it. The right PIN quits with code 0 and uninstalls, without the page's own exit
    // confirmation.
    void exitWithPinNeedsTheRightPin() {
        HomeRig home;
        home.setPin(QStringLiteral("2468"));
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        HomePage page(home);
        page.start();
        rig.tray.hideToTray();

        rig.menu(QStringLiteral("exit"), &page, [&] { page.submitPin(QStringLiteral("1357")); });
        QVERIFY(rig.window.isVisible()); // shown for the question
        QVERIFY(rig.quits.isEmpty());
        QCOMPARE(page.noticeText(), QStringLiteral("PIN không đúng. Vui lòng thử lại."));
        QVERIFY(rig.tray.installed());

        rig.menu(QStringLiteral("exit"), &page, [&] { page.cancelPin(); });
        QVERIFY(rig.quits.isEmpty());

        rig.menu(QStringLiteral("exit"), &page, [&] { page.submitPin(QStringLiteral("2468")); });
        QCOMPARE(rig.quits, QList<int>{0});
        QVERIFY(!page.exitConfirmOpen()); // no second confirmation from the tray
        QVERIFY(!rig.tray.installed());
    }

    // With no PIN set on the home rig, exit quits at once and no PIN dialog opens.
    void exitWithoutPinQuits() {
        HomeRig home;
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        HomePage page(home);
        page.start();
        rig.menu(QStringLiteral("exit"), &page, [] {});
        QCOMPARE(rig.quits, QList<int>{0});
        QVERIFY(!page.pinDialogOpen());
    }

    // TrayRig clears the exit check and no HomePage is started here, so with the PIN requirement
    // on nothing can approve the exit.
    void exitWithoutAnyCheckIsRefused() {
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        rig.menu(QStringLiteral("exit"));
        QVERIFY(rig.quits.isEmpty());
        // Without the PIN requirement (parent role) the exit needs no check.
        rig.tray.install(QStringLiteral("Quendoral — Phụ huynh"), false);
        rig.menu(QStringLiteral("exit"));
        QCOMPARE(rig.quits, QList<int>{0});
    }

    void quittingWhileLockedRemovesTheBrowserPolicies() {
        HomeRig home;
        FakeProcessRunner runner;
        runner.fallback = FakeProcessRunner::exited(0);
        ScopedProcessRunner scopedRunner(runner);
        // Forces the tools-available path so that removal goes through the fake runner; it is
        // reset to nullopt afterwards so later tests are unaffected.
        SystemTools::setWindowsToolsAvailable(true);
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await home.scheduleEnforcer->setManualLock(true); });
        QVERIFY(home.scheduleEnforcer->reason() != LockReason::none);
        // Cleared so that the first recorded call comes from quitNow and not from taking the lock.
        runner.calls.clear();

        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await rig.tray.quitNow(); });
        SystemTools::setWindowsToolsAvailable(std::nullopt);

        QCOMPARE(rig.quits, QList<int>{0});
        QVERIFY(!runner.calls.isEmpty());
        QCOMPARE(runner.calls.first().program, QStringLiteral("reg"));
        QCOMPARE(runner.calls.first().arguments.value(0), QStringLiteral("import"));
        QFile reg(runner.calls.first().arguments.value(1));
        QVERIFY(reg.open(QIODevice::ReadOnly));
        // The file passed to the reg import must decode to exactly the removal text.
        QCOMPARE(decodeRegFile(reg.readAll()), BrowserPolicyReg::removalText());
        QVERIFY(!rig.tray.installed());
        QVERIFY(!rig.window.isVisible());
    }

    // A close handler replaces the hiding, and the window stays open until the handler acts; after
    // prepareForExit the handler is gone, so the next close really closes.
    void prepareForExitLetsTheWindowClose() {
        TrayRig rig;
        int handled = 0;
        rig.tray.install(QStringLiteral("Quendoral — Phụ huynh"), false);
        rig.tray.setCloseHandler([&] { ++handled; });
        rig.close();
        QCOMPARE(handled, 1);
        QVERIFY(rig.window.isVisible()); // the parent's handler decides
        rig.tray.prepareForExit();
        QVERIFY(!rig.tray.hasCloseHandler());
        rig.close();
        QCOMPARE(handled, 1);
        QVERIFY(!rig.window.isVisible());
    }

    void parentCloseDialogWithoutTray() {
        TrayRig rig(false);
        rig.tray.install(QStringLiteral("Quendoral — Phụ huynh"), false);
        ExitOrHideDialog dialog(rig.tray);
        QString answer = QStringLiteral("-");
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            // Runs after ask() has opened the dialog, because the zero-delay timer fires only once
            // the coroutine is waiting.
            QTimer::singleShot(0, &dialog, [&] {
                QVERIFY(dialog.isOpen());
                QVERIFY(!dialog.trayAvailable());
                QVERIFY(!dialog.runHidden());
                // Without a tray the checkbox refuses the tick, so the warning stays visible and
                // the main button quits.
                dialog.setRunHidden(true); // cannot be ticked
                QVERIFY(!dialog.runHidden());
                QVERIFY(dialog.warningVisible());
                QCOMPARE(dialog.checkboxSubtitle(),
                         QStringLiteral("Không dùng được: máy này không tạo được icon khay."));
                QCOMPARE(dialog.mainButtonText(), QStringLiteral("Thoát hẳn"));
                dialog.accept();
            });
            answer = co_await dialog.ask();
        });
        QCOMPARE(answer, QStringLiteral("quit"));
    }

    void parentCloseDialogWithTray_data() {
        QTest::addColumn<bool>("keepHidden");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("button");
        // Accepting with the box ticked hides the window, accepting with it unticked quits, and
        // cancelling gives an empty answer with the window left shown.
        QTest::newRow("Chạy ẩn") << true << false << QStringLiteral("hide") << QStringLiteral("Chạy ẩn");
        QTest::newRow("Thoát hẳn") << false << false << QStringLiteral("quit") << QStringLiteral("Thoát hẳn");
        QTest::newRow("Hủy") << true << true << QString() << QStringLiteral("Chạy ẩn");
    }
    void parentCloseDialogWithTray() {
        QFETCH(bool, keepHidden);
        QFETCH(bool, cancel);
        QFETCH(QString, button);
        TrayRig rig(true);
        rig.tray.install(QStringLiteral("Quendoral — Phụ huynh"), false);
        ExitOrHideDialog dialog(rig.tray);
        // Sends the intercepted close to the dialog, so closing the window opens it.
        rig.tray.setCloseHandler([&] { dialog._askExitOrHide(); });
        rig.close();
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.runHidden());
        QCOMPARE(dialog.checkboxSubtitle(),
                 QStringLiteral("App vẫn chạy ở góc phải thanh taskbar, mở lại bằng cách bấm vào icon."));
        QVERIFY(!dialog.warningVisible());
        dialog.setRunHidden(keepHidden);
        QCOMPARE(dialog.warningVisible(), !keepHidden);
        QCOMPARE(dialog.mainButtonText(), button);
        if (cancel)
            dialog.cancel();
        else
            dialog.accept();
        QVERIFY(TestLib::waitUntil([&] { return !dialog.isOpen(); }));
        QFETCH(QString, answer);
        // The answer is acted on asynchronously, so the test waits for the quit to be recorded, or
        // for the window to be hidden (on hide) or shown (on cancel).
        QVERIFY(TestLib::waitUntil([&] { return answer != QLatin1String("quit") || !rig.quits.isEmpty(); }));
        QVERIFY(TestLib::waitUntil([&] { return rig.window.isVisible() == answer.isEmpty(); }));
        // An extra 20 ms catches a late second quit or a late visibility change before the final
        // checks.
        TestLib::processEventsFor(20);
        QCOMPARE(rig.quits.size(), answer == QLatin1String("quit") ? 1 : 0);
        QCOMPARE(rig.window.isVisible(), answer.isEmpty());
    }

    void linkRequestBringsTheWindowToTheFront() {
        HomeRig home;
        TrayRig rig;
        rig.tray.install(kChildTooltip);
        HomePage page(home);
        page.start();
        rig.close();
        QVERIFY(!rig.window.isVisible());
        // A link request from the home rig must bring the hidden window back and open the link
        // dialog on the page.
        home.prompt({{QStringLiteral("parentLabel"), QStringLiteral("PC bố")},
                     {QStringLiteral("parentIp"), QStringLiteral("10.0.0.8")}});
        QVERIFY(rig.window.isVisible());
        QVERIFY(page.linkRequestOpen());
    }
};

QTEST_MAIN(TestTrayService)
#include "test_tray_service.moc"
