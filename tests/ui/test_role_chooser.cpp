/*
 * Tests the role-picking screen against a host fake that records each host call as a string, so
 * every test can compare the exact order of steps a pick produces. The tests also check the
 * version label format, the error text shown when starting the child role throws, and that a pick
 * arriving while another is still running is dropped.
 */
#include "config.h"
#include "coro_test.h"
#include "role_chooser_screen.h"
#include "version_text.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QtTest>
#include <stdexcept>

namespace {

// Appends one entry per host call in call order; with failStart set, startChild records its entry
// before throwing, so the failed attempt still shows up in calls.
struct FakeChooserHost final : RoleChooserHost {
    QStringList calls;
    bool failStart = false;
    QCoro::Task<void> storeRole(bool child) override {
        calls << (child ? QStringLiteral("store child") : QStringLiteral("store parent"));
        co_return;
    }
    QCoro::Task<void> startChild() override {
        calls << QStringLiteral("start child");
        // The exception text becomes the tail of the screen's error message, as
        // childServicesThatCannotStartAreReported checks.
        if (failStart)
            throw std::runtime_error("cổng 7291 đang bận");
        co_return;
    }
    void showParentScreen() override { calls << QStringLiteral("show parent"); }
    void showChildShell() override { calls << QStringLiteral("show child"); }
};

} // namespace

class TestRoleChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The label is "v", the version, " (build ", the build number, then ")"; for example version
    // 1.2 with build 34 gives "v1.2 (build 34)", and the free function and the screen must both
    // produce it.
    void versionText() {
        const QString expected = QStringLiteral("v") + Config::version() + QStringLiteral(" (build ") +
                                 QString::number(Config::buildNumber()) + QStringLiteral(")");
        QCOMPARE(appVersionText(), expected);
        FakeChooserHost host;
        RoleChooserScreen screen(host);
        QCOMPARE(screen.versionText(), expected);
    }

    void picks_data() {
        QTest::addColumn<bool>("child");
        QTest::addColumn<QStringList>("calls");
        // The parent pick stores the role and then shows the parent screen, while the child pick
        // also starts the child services between storing and showing the shell.
        QTest::newRow("parent") << false
                                << QStringList{QStringLiteral("store parent"), QStringLiteral("show parent")};
        QTest::newRow("child") << true
                               << QStringList{QStringLiteral("store child"), QStringLiteral("start child"),
                                              QStringLiteral("show child")};
    }
    void picks() {
        QFETCH(bool, child);
        FakeChooserHost host;
        RoleChooserScreen screen(host);
        if (child)
            screen.pickChild();
        else
            screen.pickParent();
        // Picks run as coroutines, so the test waits for busy() to drop before it compares the
        // recorded calls.
        QVERIFY(TestLib::waitUntil([&] { return !screen.busy(); }));
        QTEST(host.calls, "calls");
        QVERIFY(screen.errorText().isEmpty());
    }

    void childServicesThatCannotStartAreReported() {
        FakeChooserHost host;
        host.failStart = true;
        RoleChooserScreen screen(host);
        screen.pickChild();
        QVERIFY(TestLib::waitUntil([&] { return !screen.busy(); }));
        QCOMPARE(host.calls, (QStringList{QStringLiteral("store child"), QStringLiteral("start child")}));
        QCOMPARE(screen.errorText(),
                 QStringLiteral("Không khởi động được chế độ Trẻ em: cổng 7291 đang bận"));

        // A later successful pick clears the message.
        host.failStart = false;
        host.calls.clear();
        screen.pickChild();
        // Waits for the last host call of a successful child pick before checking that the earlier
        // error text was cleared.
        QVERIFY(TestLib::waitUntil([&] { return host.calls.contains(QStringLiteral("show child")); }));
        QVERIFY(screen.errorText().isEmpty());
    }

    void pickIgnoredWhileBusy() {
        struct SlowHost final : RoleChooserHost {
            int stores = 0;
            // Suspends for 50 ms, which keeps the screen busy long enough for the second pick to
            // arrive during the first.
            QCoro::Task<void> storeRole(bool) override {
                ++stores;
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            }
            QCoro::Task<void> startChild() override { co_return; }
            void showParentScreen() override {}
            void showChildShell() override {}
        } host;
        RoleChooserScreen screen(host);
        screen.pickParent();
        QVERIFY(screen.busy());
        screen.pickChild();
        QVERIFY(TestLib::waitUntil([&] { return !screen.busy(); }));
        // A single store shows that the child pick made while busy was dropped rather than queued.
        QCOMPARE(host.stores, 1);
    }
};

QTEST_GUILESS_MAIN(TestRoleChooser)
#include "test_role_chooser.moc"
