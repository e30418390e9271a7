/*
 * Drives HomePage against a HomeRig without showing anything on screen. Most tests build a
 * HomeState by hand, push it through applyState and read back the page's text, colour and
 * visibility getters. Others store rules, PINs and settings in the rig and let rig.refresh fill
 * the page from them. Dialog flows run a page coroutine that waits on a dialog, while
 * answerWhileWaiting answers it from a polling timer. init swaps the tray's quit action for a
 * no-op before every test, so exit paths call it instead of the default action.
 */
#include "home_rig.h"

#include "blocked_window.h"
#include "lan_trust_store.h"
#include "tray_service.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Only the limit and the minutes used are set. Every other field keeps HomeState's defaults, and
// each test then changes the fields it needs.
HomeState unlockedState(int limit, int used) {
    HomeState s;
    s.rule.dailyLimitMinutes = limit;
    s.usedMinutes = used;
    return s;
}

BlockedWindow window(const QString& start, const QString& end) {
    BlockedWindow w;
    w.startTime = start;
    w.endTime = end;
    return w;
}

// Runs an operation that waits for a dialog: starts it, lets `answer` reply once the dialog is open, and
// returns the operation's result.
template <typename T>
std::optional<T> answerWhileWaiting(std::function<QCoro::Task<T>()> operation, std::function<bool()> open,
                                    std::function<void()> answer) {
    // A 5 ms timer checks open() while the operation is suspended waiting for its dialog. The
    // answered flag makes answer() run only once, even if the dialog is still open on later ticks.
    std::optional<T> result;
    bool answered = false;
    TestLib::runCoro([&]() -> QCoro::Task<void> {
        // The timer lives inside the coroutine, so it stops polling once the operation has
        // finished.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!answered && open()) {
                answered = true;
                answer();
            }
        });
        poll.start(5);
        // result gets a value only when the operation completes inside runCoro. That is why
        // callers dereference the returned optional.
        result = co_await operation();
    });
    return result;
}

} // namespace

class TestHomePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // Installed before each test so that an exit path taken during the test calls a no-op.
        // exitConfirmationDecides replaces it with a counting action.
        TrayService::instance().setQuitAction([](int) {});
    }

    // Negative and zero values both give "0 phút". Whole hours drop the minutes part, so 120 gives
    // "2 giờ", while 150 splits into 2 hours and 30 minutes.
    void durationTexts_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -5 << QStringLiteral("0 phút");
        QTest::newRow("zero") << 0 << QStringLiteral("0 phút");
        QTest::newRow("one minute") << 1 << QStringLiteral("1 phút");
        QTest::newRow("59") << 59 << QStringLiteral("59 phút");
        QTest::newRow("one hour") << 60 << QStringLiteral("1 giờ");
        QTest::newRow("61") << 61 << QStringLiteral("1 giờ 1 phút");
        QTest::newRow("two hours") << 120 << QStringLiteral("2 giờ");
        QTest::newRow("150") << 150 << QStringLiteral("2 giờ 30 phút");
    }
    void durationTexts() {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(HomePage::_hm(minutes), text);
    }

    // When the page is locked, lockText becomes the status text. An empty lockText falls back to a
    // fixed message. Locking also changes the apps heading.
    void statusCard_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("lockText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("appsHeading");
        QTest::newRow("unlocked") << false << QString() << QStringLiteral("Con đang được chơi")
                                  << QStringLiteral("Hôm nay đã dùng 45 phút / 2 giờ")
                                  << QStringLiteral("Ứng dụng con được dùng");
        QTest::newRow("locked with a text")
            << true << QStringLiteral("Đã hết thời gian sử dụng hôm nay")
            << QStringLiteral("Máy đang tạm khóa") << QStringLiteral("Đã hết thời gian sử dụng hôm nay")
            << QStringLiteral("Đang khóa — con vẫn mở được");
        QTest::newRow("locked without a text")
            << true << QString() << QStringLiteral("Máy đang tạm khóa")
            << QStringLiteral("Hỏi bố mẹ để được mở nhé!") << QStringLiteral("Đang khóa — con vẫn mở được");
    }
    void statusCard() {
        QFETCH(bool, locked);
        QFETCH(QString, lockText);
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(120, 45);
        s.locked = locked;
        s.lockText = lockText;
        page.applyState(s);
        QTEST(page.statusTitle(), "title");
        QTEST(page.statusText(), "text");
        QTEST(page.appsHeading(), "appsHeading");
        // Only the locked card must use red 0xc6,0x28,0x28. The unlocked colour is checked in the
        // window test.
        QCOMPARE(page.statusColor() == QColor(0xc6, 0x28, 0x28), locked);
        QCOMPARE(page.locked(), locked);
    }

    // The rows expect total = limit + reward − penalty, floored at 0 and capped, and remaining =
    // total − used, floored at 0. For example, 120 + 30 − 15 = 135, shown as 2 giờ 15 phút, and
    // 135 − 30 = 105, shown as 1 giờ 45 phút. In the capped row, 99990 + 500 would be 100490, but
    // the total shows 100000 minutes (1666 giờ 40 phút). The rule with a 30-minute limit and a
    // 45-minute penalty gives 0.
    void playTimeFigures_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("reward");
        QTest::addColumn<int>("penalty");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("rewardText");  // empty: row hidden
        QTest::addColumn<QString>("penaltyText"); // empty: row hidden
        QTest::newRow("plain") << 120 << 45 << 0 << 0 << QStringLiteral("2 giờ")
                               << QStringLiteral("1 giờ 15 phút") << QString() << QString();
        QTest::newRow("reward and penalty")
            << 120 << 30 << 30 << 15 << QStringLiteral("2 giờ 15 phút") << QStringLiteral("1 giờ 45 phút")
            << QStringLiteral("+ 30 phút") << QStringLiteral("− 15 phút");
        QTest::newRow("used past the total") << 60 << 90 << 0 << 0 << QStringLiteral("1 giờ")
                                             << QStringLiteral("0 phút") << QString() << QString();
        QTest::newRow("penalty above the limit")
            << 30 << 10 << 0 << 45 << QStringLiteral("0 phút") << QStringLiteral("0 phút") << QString()
            << QStringLiteral("− 45 phút");
        QTest::newRow("total capped")
            << 99990 << 0 << 500 << 0 << QStringLiteral("1666 giờ 40 phút")
            << QStringLiteral("1666 giờ 40 phút") << QStringLiteral("+ 8 giờ 20 phút") << QString();
    }
    void playTimeFigures() {
        QFETCH(int, limit);
        QFETCH(int, used);
        QFETCH(int, reward);
        QFETCH(int, penalty);
        QFETCH(QString, rewardText);
        QFETCH(QString, penaltyText);
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(limit, used);
        s.rewardMinutes = reward;
        s.penaltyMinutes = penalty;
        page.applyState(s);
        QTEST(page.totalText(), "total");
        QTEST(page.remainingText(), "remaining");
        // The used and limit texts show the raw values, so 90 used against a 60 total still reads
        // 1 giờ 30 phút.
        QCOMPARE(page.usedText(), HomePage::_hm(used));
        QCOMPARE(page.dailyLimitText(), HomePage::_hm(limit));
        // An empty expected text means the row must be hidden, and its text is then not compared.
        QCOMPARE(page.rewardVisible(), !rewardText.isEmpty());
        if (!rewardText.isEmpty())
            QCOMPARE(page.rewardText(), rewardText);
        QCOMPARE(page.penaltyVisible(), !penaltyText.isEmpty());
        if (!penaltyText.isEmpty())
            QCOMPARE(page.penaltyText(), penaltyText);
    }

    // Progress is used / total, capped at 1.0, so 250 / 100 gives 1.0. A total of 0 gives 0.0. The
    // levels are green below 0.7, amber from 0.7 to just under 0.9, and red from 0.9 up.
    void progressColour_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("used");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("level");
        QTest::newRow("nothing used") << 100 << 0 << 0.0 << QStringLiteral("green");
        QTest::newRow("just below 0.7") << 100 << 69 << 0.69 << QStringLiteral("green");
        QTest::newRow("0.7") << 100 << 70 << 0.7 << QStringLiteral("amber");
        QTest::newRow("just below 0.9") << 100 << 89 << 0.89 << QStringLiteral("amber");
        QTest::newRow("0.9") << 100 << 90 << 0.9 << QStringLiteral("red");
        QTest::newRow("over the total") << 100 << 250 << 1.0 << QStringLiteral("red");
        QTest::newRow("no total") << 0 << 30 << 0.0 << QStringLiteral("green");
    }
    void progressColour() {
        QFETCH(int, limit);
        QFETCH(int, used);
        QFETCH(double, progress);
        QFETCH(QString, level);
        HomeRig rig;
        HomePage page(rig);
        page.applyState(unlockedState(limit, used));
        // A tolerance is used because progress is a double computed by division.
        QVERIFY(qAbs(page.progress() - progress) < 1e-9);
        QCOMPARE(page.progressLevel(), level);
        // Maps each level name to the exact colour the page must report.
        const QColor expected = level == QLatin1String("red")     ? QColor(0xd3, 0x2f, 0x2f)
                                : level == QLatin1String("amber") ? QColor(0xef, 0x8f, 0x00)
                                                                  : QColor(0x38, 0x8e, 0x3c);
        QCOMPARE(page.progressColor(), expected);
    }

    // The line is shown only when windows are enabled and at least one exists. The heading depends
    // on allowWindowsMode: block mode and allow mode use different wording.
    void windowsLine_data() {
        QTest::addColumn<bool>("allowMode");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withWindows");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("heading");
        QTest::newRow("block mode") << false << true << true << true
                                    << QStringLiteral("🕒 Bị khóa trong các khung giờ:");
        QTest::newRow("allow mode") << true << true << true << true
                                    << QStringLiteral("🕒 Chỉ được dùng trong các khung giờ:");
        QTest::newRow("windows switched off") << false << false << true << false << QString();
        QTest::newRow("no windows") << false << true << false << false << QString();
    }
    void windowsLine() {
        QFETCH(bool, allowMode);
        QFETCH(bool, enabled);
        QFETCH(bool, withWindows);
        QFETCH(bool, visible);
        QFETCH(QString, heading);
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(120, 0);
        s.rule.allowWindowsMode = allowMode;
        s.rule.windowsEnabled = enabled;
        if (withWindows)
            s.rule.blockedWindows = {window(QStringLiteral("08:00"), QStringLiteral("11:30")),
                                     window(QStringLiteral("21:00"), QStringLiteral("06:00"))};
        page.applyState(s);
        QCOMPARE(page.windowsVisible(), visible);
        if (visible) {
            QCOMPARE(page.windowsHeading(), heading);
            // Chips keep the stored order and join start and end with an en dash. The overnight
            // window 21:00–06:00 is shown as given.
            QCOMPARE(page.windowChips(),
                     QStringList({QStringLiteral("08:00–11:30"), QStringLiteral("21:00–06:00")}));
        }
    }

    // Without allowed apps, the empty text depends on whether the page is locked and whether any
    // app is blocked. With allowed apps, that text is empty and a footer appears, worded for the
    // locked or unlocked case.
    void applicationsCard_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<QString>("emptyText");
        QTest::addColumn<QString>("footer");
        const QStringList none;
        const QStringList allowed{QStringLiteral("calc.exe"), QStringLiteral("winword.exe")};
        const QStringList blocked{QStringLiteral("game.exe")};
        QTest::newRow("locked, nothing allowed")
            << true << none << blocked
            << QStringLiteral("Đang khóa nên chưa mở được ứng dụng nào. Hỏi bố mẹ nhé!") << QString();
        QTest::newRow("unlocked, nothing blocked")
            << false << none << none << QStringLiteral("Con dùng được tất cả ứng dụng trong máy.")
            << QString();
        QTest::newRow("unlocked, some blocked")
            << false << none << blocked
            << QStringLiteral("Con dùng được mọi ứng dụng, trừ vài ứng dụng bố mẹ đã tắt.") << QString();
        QTest::newRow("locked with allowed apps")
            << true << allowed << none << QString()
            << QStringLiteral("Những ứng dụng này dùng được kể cả lúc bị khóa.");
        QTest::newRow("unlocked with allowed apps")
            << false << allowed << blocked << QString()
            << QStringLiteral("Kể cả khi hết giờ, con vẫn mở được những ứng dụng này.");
    }
    void applicationsCard() {
        QFETCH(bool, locked);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, blocked);
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(120, 0);
        s.locked = locked;
        s.rule.allowedApps = allowed;
        s.rule.blockedApps = blocked;
        page.applyState(s);
        QTEST(page.appsEmptyText(), "emptyText");
        QTEST(page.appsFooter(), "footer");
        // Allowed apps are passed through in the rule's order.
        QCOMPARE(page.allowedApps(), allowed);
    }

    // The web-filter row has three cases. Not applied gives a plain "not blocking" line. Applied
    // while locked is expected. Applied while unlocked becomes a button that offers to remove the
    // leftovers.
    void informationRows_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("webApplied");
        QTest::addColumn<bool>("webButton");
        QTest::addColumn<QString>("webText");
        QTest::newRow("no policies") << false << false << false << QStringLiteral("✅ Không chặn");
        QTest::newRow("policies while locked")
            << true << true << false << QStringLiteral("🔒 Đang chặn (đúng — máy đang khóa)");
        QTest::newRow("policies left behind")
            << false << true << true << QStringLiteral("⚠️ Còn sót — Bấm để gỡ");
    }
    void informationRows() {
        QFETCH(bool, locked);
        QFETCH(bool, webApplied);
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(120, 0);
        s.locked = locked;
        s.webFilterApplied = webApplied;
        page.applyState(s);
        QTEST(page.webFilterIsButton(), "webButton");
        QTEST(page.webFilterText(), "webText");
        // This test does not set the LAN address, child name, firewall or PIN fields, so these
        // values come from defaults.
        QCOMPARE(page.lanText(), QStringLiteral("192.168.1.23:7291"));
        QCOMPARE(page.firewallText(), QStringLiteral("✅ Đã mở"));
        QCOMPARE(page.pinText(), QStringLiteral("⚠️ Chưa đặt"));
        QCOMPARE(page.childName(), QStringLiteral("Minh"));
        QVERIFY(page.versionText().startsWith(QLatin1Char('v')));
        QVERIFY(page.versionText().contains(QStringLiteral(" (build ")));

        // A second applyState re-renders from the new state. A closed firewall turns its row into
        // a prompt to open it, and a stored PIN changes the PIN text.
        s.firewallOpen = false;
        s.hasPin = true;
        page.applyState(s);
        QCOMPARE(page.firewallText(), QStringLiteral("❌ Chưa mở — Bấm để mở"));
        QCOMPARE(page.pinText(), QStringLiteral("✅ Đã đặt (từ máy phụ huynh)"));
    }

    // Nothing is given to the page by hand. The rule, usage, PIN, firewall state, online flags and
    // a manual lock are all stored in the rig, and rig.refresh must read them back into the page.
    // With no homework or learning set, those sections stay hidden.
    void refreshReadsTheRunningServices() {
        HomeRig rig;
        TimeLimitRule rule;
        rule.dailyLimitMinutes = 90;
        rule.allowedApps = {QStringLiteral("calc.exe")};
        rig.saveRule(rule);
        rig.setUsedMinutes(20);
        rig.setPin(QStringLiteral("2468"));
        rig.native.firewallRule = false;
        rig.dir.settings().setBool(QStringLiteral("morvantel_online_mode"), true);
        rig.dir.settings().setBool(QStringLiteral("morvantel_online_locked_by_parent"), true);
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await rig.scheduleEnforcer->setManualLock(true); });

        HomePage page(rig);
        rig.refresh(page);
        QVERIFY(page.locked());
        // The manual lock wins the status text over the online lock set by the parent.
        QCOMPARE(page.statusText(), QStringLiteral("Phụ huynh khóa máy"));
        QCOMPARE(page.state().usedMinutes, 20);
        QCOMPARE(page.dailyLimitText(), QStringLiteral("1 giờ 30 phút"));
        QCOMPARE(page.allowedApps(), QStringList{QStringLiteral("calc.exe")});
        QVERIFY(!page.firewallOpen());
        QCOMPARE(page.pinText(), QStringLiteral("✅ Đã đặt (từ máy phụ huynh)"));
        QVERIFY(page.online());
        QVERIFY(page.onlineLockedByParent());
        QVERIFY(page.pairingVisible());
        // Online mode shows the pairing section, with the code masked as six dots until it is
        // revealed.
        QCOMPARE(page.pairingText(), QStringLiteral("••••••"));
        QVERIFY(!page.homeworkVisible());
        QVERIFY(!page.learnVisible());
    }

    // start() must register the link-request prompt with the rig and an exit check with the tray,
    // and start a 3000 ms refresh timer. Destroying the page must clear rig.prompt again.
    void startRegistersPromptAndRefreshesEveryThreeSeconds() {
        HomeRig rig;
        auto page = std::make_unique<HomePage>(rig);
        page->start();
        QVERIFY(bool(rig.prompt));
        QVERIFY(TrayService::instance().hasExitCheck());
        QVERIFY(page->_refreshTimer().isActive());
        QCOMPARE(page->_refreshTimer().interval(), 3000);
        page.reset();
        QVERIFY(!rig.prompt); // unregistered with the screen
    }

    // With no stored PIN, the exit check returns true without opening the dialog, so the no-op
    // answer is never needed and no notice appears.
    void noPinMeansFreeExit() {
        HomeRig rig;
        HomePage page(rig);
        const auto result = answerWhileWaiting<bool>([&] { return page._confirmExitWithPin(); },
                                                     [&] { return page.pinDialogOpen(); }, [] {});
        QCOMPARE(result, std::optional<bool>(true));
        QVERIFY(!page.noticeVisible());
    }

    // Surrounding spaces are trimmed from a submitted PIN. A wrong or empty PIN and the cancel
    // button all return false and show the wrong-PIN notice. Clicking outside also returns false
    // but shows no notice.
    void pinAnswers_data() {
        QTest::addColumn<QString>("action"); // "submit:<pin>", "cancel", "dismiss"
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("wrongNotice");
        QTest::newRow("right PIN") << QStringLiteral("submit:2468") << true << false;
        QTest::newRow("right PIN with spaces") << QStringLiteral("submit: 2468 ") << true << false;
        QTest::newRow("wrong PIN") << QStringLiteral("submit:1111") << false << true;
        QTest::newRow("empty PIN") << QStringLiteral("submit:") << false << true;
        QTest::newRow("Hủy") << QStringLiteral("cancel") << false << true;
        QTest::newRow("click outside") << QStringLiteral("dismiss") << false << false;
    }
    void pinAnswers() {
        QFETCH(QString, action);
        HomeRig rig;
        rig.setPin(QStringLiteral("2468"));
        HomePage page(rig);
        const auto result = answerWhileWaiting<bool>([&] { return page._confirmExitWithPin(); },
                                                     [&] { return page.pinDialogOpen(); },
                                                     [&] {
                                                         // mid(7) drops the 7 characters of "submit:", so
                                                         // "submit: 2468 " passes " 2468 ".
                                                         if (action.startsWith(QLatin1String("submit:")))
                                                             page.submitPin(action.mid(7));
                                                         else if (action == QLatin1String("cancel"))
                                                             page.cancelPin();
                                                         else
                                                             page.dismissPin();
                                                     });
        QTEST(*result, "result");
        QVERIFY(!page.pinDialogOpen());
        QTEST(page.noticeVisible(), "wrongNotice");
        if (page.noticeVisible()) {
            QCOMPARE(page.noticeText(), QStringLiteral("PIN không đúng. Vui lòng thử lại."));
            QVERIFY(page.noticeError());
        }
    }

    // The first try with 9999 must leave switchRoleCalls at 0. The count is cumulative, so the
    // right PIN must bring it to exactly 1.
    void switchRoleNeedsTheRightPin() {
        HomeRig rig;
        rig.setPin(QStringLiteral("2468"));
        HomePage page(rig);
        answerWhileWaiting<bool>(
            [&]() -> QCoro::Task<bool> {
                co_await page._switchRole();
                co_return true;
            },
            [&] { return page.pinDialogOpen(); }, [&] { page.submitPin(QStringLiteral("9999")); });
        QCOMPARE(rig.switchRoleCalls, 0);
        answerWhileWaiting<bool>(
            [&]() -> QCoro::Task<bool> {
                co_await page._switchRole();
                co_return true;
            },
            [&] { return page.pinDialogOpen(); }, [&] { page.submitPin(QStringLiteral("2468")); });
        QCOMPARE(rig.switchRoleCalls, 1);
    }

    // Without a PIN, switching happens at once and no dialog is opened.
    void switchRoleWithoutPinAsksNothing() {
        HomeRig rig;
        HomePage page(rig);
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._switchRole(); });
        QCOMPARE(rig.switchRoleCalls, 1);
        QVERIFY(!page.pinDialogOpen());
    }

    void exitConfirmationDecides_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("Thoát hẳn") << true;
        QTest::newRow("Hủy") << false;
    }
    void exitConfirmationDecides() {
        QFETCH(bool, quit);
        HomeRig rig;
        HomePage page(rig);
        int quitCalls = 0;
        // Replaces init's no-op action to count quits. A failing QCOMPARE inside this lambda
        // returns only from the lambda.
        TrayService::instance().setQuitAction([&](int code) {
            QCOMPARE(code, 0);
            ++quitCalls;
        });
        answerWhileWaiting<bool>(
            [&]() -> QCoro::Task<bool> {
                co_await page._exitApp();
                co_return true;
            },
            [&] { return page.exitConfirmOpen(); }, [&] { page.answerExit(quit); });
        // Quitting must call the tray's quit action exactly once with code 0. Cancelling must not
        // call it at all.
        QCOMPARE(quitCalls, quit ? 1 : 0);
        QVERIFY(!page.exitConfirmOpen());
    }

    // The code starts masked. Toggling reveals rig.code and starts a 30 s hide timer. Toggling
    // again hides it and stops the timer. Left alone, the timer hides it. With no code, the
    // revealed text is a dash.
    void pairingCodeReveal() {
        HomeRig rig;
        HomePage page(rig);
        HomeState s = unlockedState(120, 0);
        s.online = true;
        s.pairingCode = rig.code;
        page.applyState(s);
        QCOMPARE(page.pairingText(), QStringLiteral("••••••"));
        QCOMPARE(page.pairingEyeTooltip(), QStringLiteral("Hiện mã (tự che lại sau 30 giây)"));

        page.togglePairing();
        QVERIFY(page.codeRevealed());
        QCOMPARE(page.pairingText(), QStringLiteral("482913"));
        QCOMPARE(page.pairingEyeTooltip(), QStringLiteral("Ẩn mã"));
        QVERIFY(page._hideTimer().isActive());
        QCOMPARE(page._hideTimer().interval(), 30 * 1000);

        // A second press hides it at once.
        page.togglePairing();
        QVERIFY(!page.codeRevealed());
        QVERIFY(!page._hideTimer().isActive());
        QCOMPARE(page.pairingText(), QStringLiteral("••••••"));

        // Left alone, it hides itself when the timer runs out (shortened here).
        page.togglePairing();
        QVERIFY(page.codeRevealed());
        // The interval is shortened to 20 ms so that waitUntil sees the automatic hide quickly.
        page._hideTimer().setInterval(20);
        QVERIFY(TestLib::waitUntil([&] { return !page.codeRevealed(); }));
        QCOMPARE(page.pairingText(), QStringLiteral("••••••"));

        s.pairingCode.clear();
        page.applyState(s);
        page.togglePairing();
        QCOMPARE(page.pairingText(), QStringLiteral("—"));
    }

    void onlineSwitch() {
        HomeRig rig;
        HomePage page(rig);
        // Each switch is passed on to the rig, which records it in onlineCalls, and shows its own
        // notice.
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._setOnline(true); });
        QCOMPARE(rig.onlineCalls, QList<bool>{true});
        QCOMPARE(page.noticeText(), QStringLiteral("Đã bật Online — đọc mã ghép cho bố mẹ nhập."));
        QVERIFY(page.online());
        QVERIFY(page.pairingVisible());
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._setOnline(false); });
        QCOMPARE(page.noticeText(), QStringLiteral("Đã tắt Online."));
        QVERIFY(!page.pairingVisible());

        // Managed by the parent: the child's switch does nothing.
        rig.dir.settings().setBool(QStringLiteral("morvantel_online_locked_by_parent"), true);
        rig.dir.settings().setBool(QStringLiteral("morvantel_online_mode"), true);
        // With the parent lock stored and loaded through refresh, a further switch must not reach
        // the rig, so onlineCalls keeps its 2 entries (true, then false).
        rig.refresh(page);
        QVERIFY(page.onlineLockedByParent());
        QCOMPARE(page.onlineLockedText(), QStringLiteral("Bố mẹ đang quản lý"));
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._setOnline(false); });
        QCOMPARE(rig.onlineCalls.size(), 2);
    }

    void homeworkSubmitWaitsForTheParent() {
        HomeRig rig;
        rig.assignHomework(QStringLiteral("Toán trang 12"));
        // Evaluating after assigning lets refresh see homework as the reason for the lock.
        rig.evaluate();
        HomePage page(rig);
        rig.refresh(page);
        QVERIFY(page.homeworkVisible());
        QVERIFY(!page.homeworkSubmitted());
        QCOMPARE(page.homeworkContent(), QStringLiteral("Toán trang 12"));
        QVERIFY(page.locked());
        QCOMPARE(page.statusText(), QStringLiteral("Bài tập về nhà — làm xong mới mở"));

        rig.dir.settings().lastMaybeReloadMs = -1;
        // Submitting keeps the page locked and the homework visible, and moves it into a
        // waiting-for-the-parent state with a matching status text.
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._submitHomework(); });
        QVERIFY(page.homeworkVisible());
        QVERIFY(page.homeworkSubmitted());
        QCOMPARE(page.homeworkWaitingText(), QStringLiteral("⏳ Đã báo bố mẹ — chờ bố mẹ duyệt để mở máy."));
        QVERIFY(page.locked());
        QCOMPARE(page.statusText(), QStringLiteral("Bài tập về nhà — chờ bố mẹ duyệt"));
    }

    // Answering yes must ask the rig once to add the firewall rule and show a 5000 ms notice.
    // Putting it off must do neither.
    void firewallPrompt_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("Mở Firewall") << true;
        QTest::newRow("Để sau") << false;
    }
    void firewallPrompt() {
        QFETCH(bool, open);
        HomeRig rig;
        rig.native.firewallRule = false;
        HomePage page(rig);
        answerWhileWaiting<bool>(
            [&]() -> QCoro::Task<bool> {
                co_await page._maybePromptFirewall();
                co_return true;
            },
            [&] { return page.firewallPromptOpen(); }, [&] { page.answerFirewallPrompt(open); });
        QCOMPARE(rig.native.firewallAddCalls, open ? 1 : 0);
        QCOMPARE(page.noticeVisible(), open);
        if (open) {
            QCOMPARE(page.noticeText(),
                     QStringLiteral("Đã yêu cầu mở Firewall. Nếu bạn vừa bấm \"Yes\", phụ huynh kết nối lại "
                                    "được rồi."));
            QCOMPARE(page.noticeDurationMs(), 5000);
        }
    }

    // The rig's firewall rule is left in place here, so the check must never open the prompt. The
    // spy counts any change of the prompt's open state.
    void noFirewallPromptWhenTheRuleExists() {
        HomeRig rig;
        HomePage page(rig);
        QSignalSpy opened(&page, &HomePage::firewallPromptOpenChanged);
        TestLib::runCoro([&]() -> QCoro::Task<void> { co_await page._maybePromptFirewall(); });
        QCOMPARE(opened.count(), 0);
    }

    // start() is needed so that rig.prompt exists. A request with an empty parentIp asks nothing.
    // A declined request stores no approval. A repeated request while the question is open keeps a
    // single question. Accepting stores the approval for the parent's address.
    void linkRequestApprovesOnlyOnYes() {
        HomeRig rig;
        HomePage page(rig);
        page.start();
        QVERIFY(bool(rig.prompt));
        const QVariantMap payload{{QStringLiteral("parentDeviceId"), QStringLiteral("p-1")},
                                  {QStringLiteral("parentLabel"), QStringLiteral("Laptop của mẹ")},
                                  {QStringLiteral("parentIp"), QStringLiteral("192.168.1.50")}};
        // Each check opens a new LanTrustStore, so it reads what has actually been stored rather
        // than any state held by the page.
        auto approved = [&] {
            bool result = false;
            TestLib::runCoro([&]() -> QCoro::Task<void> {
                const LanTrustStore trust = co_await LanTrustStore::create();
                result = co_await trust.isApproved(QStringLiteral("192.168.1.50"));
            });
            return result;
        };

        // An empty address asks nothing.
        rig.prompt({{QStringLiteral("parentIp"), QString()}});
        QVERIFY(!page.linkRequestOpen());

        rig.prompt(payload);
        QVERIFY(page.linkRequestOpen());
        QVERIFY(page.linkRequestText().contains(QStringLiteral("Laptop của mẹ")));
        QVERIFY(page.linkRequestText().contains(QStringLiteral("192.168.1.50")));
        page.answerLinkRequest(false);
        QVERIFY(!page.linkRequestOpen());
        // Gives any stored answer 50 ms to be written before checking that nothing was approved.
        TestLib::processEventsFor(50);
        QVERIFY(!approved());

        rig.prompt(payload);
        rig.prompt(payload); // asked twice: still one question
        QVERIFY(page.linkRequestOpen());
        page.answerLinkRequest(true);
        QVERIFY(!page.linkRequestOpen());
        // The approval is stored asynchronously, so the test waits for it instead of checking
        // once.
        QVERIFY(TestLib::waitUntil(approved));
    }
};

QTEST_GUILESS_MAIN(TestHomePage)
#include "test_home_page.moc"
