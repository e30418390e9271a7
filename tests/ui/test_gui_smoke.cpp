// Starts the windowed program under a virtual X display in temporary data folders, takes pictures of its
// screens and checks what they show. The pictures stay in the build folder (tests/screenshots) for people to
// look at.
#include "app_controller.h"
#include "coro_test.h"
#include "date_key.h"
#include "homework_store.h"
#include "learn_config_store.h"
#include "role_store.h"
#include "rule_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"
#include "usage_tracker.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#ifndef QUENDORAL_BINARY
#error "QUENDORAL_BINARY must name the built program"
#endif

namespace {

// The path to the built program comes from the build as QUENDORAL_BINARY; the #error above stops
// compiling when it is not defined. It is started through xvfb-run for the window tests and
// directly for the no-display test.
const QString kBinary = QStringLiteral(QUENDORAL_BINARY);

// Returns the screenshots folder under the build helper folder and creates it on every call.
// mkpath does nothing when the folder already exists, so the program can write pictures there and
// the checks can read them back.
QString screenshotDir() {
    const QString dir = QStringLiteral(QUENDORAL_TEST_HELPER_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Outcome of one child process as runToEnd fills it. Until then exitCode stays -1 and finished
// stays false, so an unfilled Run never looks like a clean exit.
struct Run {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Starts from the test runner's own environment, so PATH and DISPLAY still reach xvfb-run and the
// program. The data-folder variables are dropped so that runner values do not reach the program,
// and the mirror file is placed inside this test's temporary folder so tests do not share one.
QProcessEnvironment programEnvironment(const TempDataDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test runner asks for the offscreen platform; the pictures need the real X11 one under Xvfb.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QUENDORAL_DATA_DIR"));
    env.remove(QStringLiteral("APPDATA"));
    env.insert(QStringLiteral("QUENDORAL_MIRROR_FILE"), dir.file(QStringLiteral("mirror.json")));
    return env;
}

// Base arguments for every windowed start: this test's temporary data folder, port 0 for the API
// and discovery ports, and the loopback bind address.
QStringList windowArgs(const TempDataDir& dir) {
    return {QStringLiteral("--data-dir"),       dir.path(),
            QStringLiteral("--api-port"),       QStringLiteral("0"),
            QStringLiteral("--discovery-port"), QStringLiteral("0"),
            QStringLiteral("--bind"),           QStringLiteral("127.0.0.1")};
}

// Builds the xvfb-run argument list. -a picks a free display number so parallel runs do not clash.
// -s hands "-screen 0 1280x2000x24" to Xvfb, which gives a 1280 by 2000 screen at 24-bit depth,
// tall enough for the 470x1300 home pictures. The program path and its own arguments come last.
QStringList underXvfb(const QStringList& programArgs) {
    return QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x2000x24"),
                       kBinary} +
           programArgs;
}

// Waits up to timeoutMs (90 s by default) for the process to end. On timeout it kills the process
// and waits 5 s more, so the output can still be read. stdout and stderr are read only after the
// end, so they hold whatever no readyRead handler took earlier.
Run runToEnd(QProcess& process, int timeoutMs = 90000) {
    Run run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Takes the pictures of one screen at both window sizes.
Run photograph(const TempDataDir& dir, const QString& name, const QStringList& extra = {},
               const QString& sizes = QStringLiteral("470x800,440x620")) {
    // Adds the picture options to the base arguments. The program gets one .png path, and
    // checkPictures then looks for one file per size named name-WIDTHxHEIGHT.png, for example
    // role-chooser-470x800.png. The picture is taken after a 1500 ms delay, and extra arguments go
    // at the end.
    QProcess process;
    process.setProcessEnvironment(programEnvironment(dir));
    QStringList args = windowArgs(dir);
    args << QStringLiteral("--screenshot")
         << screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png")
         << QStringLiteral("--window-size") << sizes << QStringLiteral("--screenshot-delay")
         << QStringLiteral("1500") << extra;
    // xvfb-run is looked up in PATH; initTestCase skips the whole class when it cannot be found.
    process.start(QStringLiteral("xvfb-run"), underXvfb(args));
    return runToEnd(process);
}

// Share of the picture's pixels close to a colour.
double shareOf(const QImage& image, const QColor& colour) {
    // Converting to RGB32 lets each scanline be read directly as QRgb values. A pixel counts when
    // every channel is within 11 of the target, because the test is a strict < 12. For a 470x800
    // picture (376000 pixels), a share above 0.01 needs more than 3760 matching pixels.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 hits = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            if (qAbs(qRed(p) - colour.red()) < 12 && qAbs(qGreen(p) - colour.green()) < 12 &&
                qAbs(qBlue(p) - colour.blue()) < 12)
                ++hits;
        }
    }
    return double(hits) / double(img.width() * img.height());
}

// A failing QVERIFY here returns only from this helper. The test that called it still records the
// failure but goes on with its own checks.
void checkPictures(const Run& run, const QString& name, const QString& page) {
    QVERIFY2(run.finished, qPrintable(run.err));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The program prints "page=<page> title=Quendoral" on stdout. This is how a test learns which
    // page it actually showed.
    QVERIFY2(run.out.contains(QStringLiteral("page=") + page + QStringLiteral(" title=Quendoral")),
             qPrintable(run.out));
    // Only the two default sizes are checked. A third size, such as the 470x1300 home picture, is
    // written for people to view but is not checked here.
    for (const QSize size : {QSize(470, 800), QSize(440, 620)}) {
        const QString file = screenshotDir() + QLatin1Char('/') + name + QLatin1Char('-') +
                             QString::number(size.width()) + QLatin1Char('x') +
                             QString::number(size.height()) + QStringLiteral(".png");
        QImage image(file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        // The picture's size must match the size that was asked for, which shows that the window
        // really took that size.
        QCOMPARE(image.size(), size);
    }
}

// Loads a picture from an earlier photograph call. The default is the 470x800 one that the colour
// checks measure.
QImage picture(const QString& name, const QString& size = QStringLiteral("470x800")) {
    return QImage(screenshotDir() + QLatin1Char('/') + name + QLatin1Char('-') + size +
                  QStringLiteral(".png"));
}

// Stores the child role in the temporary settings before the program starts. The home tests rely
// on this, and checkPictures confirms that the page shown is "home" and not the role chooser.
void setChildRole(TempDataDir& dir) {
    TestLib::runCoro([&]() -> QCoro::Task<void> {
        RoleStore roles = co_await RoleStore::create(dir.settings());
        co_await roles.setRole(AppRole::child);
    });
}

} // namespace

class TestGuiSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests. Without xvfb-run, every test in the class is skipped instead of
    // failing.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            QSKIP("xvfb-run is not installed");
    }

    void roleChooser() {
        TempDataDir dir;
        // No role is stored beforehand, so the program must open on the "chooser" page.
        const Run run = photograph(dir, QStringLiteral("role-chooser"));
        checkPictures(run, QStringLiteral("role-chooser"), QStringLiteral("chooser"));
        // No role was stored by merely looking.
        dir.settings().reload();
        // reload() is needed because the settings object in this process has to read again what
        // the program may have written to disk.
        QVERIFY(!dir.settings().containsKey(QStringLiteral("morvantel_role")));
        // The two role buttons are drawn in their colours.
        QVERIFY(shareOf(picture(QStringLiteral("role-chooser")), QColor(0x00, 0x89, 0x7b)) > 0.01);
    }

    // Sets up a day that should show the unlocked card. The limit is 120 minutes plus 20 reward
    // minutes, and allow mode is on with a 00:00–23:59 window, so any start time falls inside the
    // allowed window.
    void homeUnlocked() {
        TempDataDir dir;
        setChildRole(dir);
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            RuleStore rules = co_await RuleStore::create(dir.settings());
            TimeLimitRule rule;
            rule.dailyLimitMinutes = 120;
            rule.allowedApps = {QStringLiteral("winword.exe"), QStringLiteral("calc.exe"),
                                QStringLiteral("geogebra.exe")};
            rule.allowWindowsMode = true;
            BlockedWindow morning;
            morning.startTime = QStringLiteral("00:00");
            morning.endTime = QStringLiteral("23:59");
            rule.blockedWindows = {morning};
            co_await rules.saveRule(rule);
            co_await rules.saveChildName(QStringLiteral("Nguyễn Minh Khôi"));
            auto tracker = co_await UsageTracker::create(dir.settings());
            tracker->addRewardMinutes(20);
            LearnConfigStore learn = co_await LearnConfigStore::create(dir.settings());
            LearnConfig config = learn.load();
            config.setEnabled(true);
            co_await learn.save(config);
        });
        // The usage value is stored under a key for today's date, and win_used_date is set to the
        // same key. The value is 75 * 60 = 4500.
        dir.settings().setString(QStringLiteral("win_used_date"), todayKey());
        dir.settings().setInt(QStringLiteral("win_used_") + todayKey(), 75 * 60);
        dir.settings().setBool(QStringLiteral("morvantel_online_mode"), true);

        // The tall picture shows the whole page without scrolling, for people to review.
        const Run run =
            photograph(dir, QStringLiteral("home-unlocked"), {}, QStringLiteral("470x800,440x620,470x1300"));
        checkPictures(run, QStringLiteral("home-unlocked"), QStringLiteral("home"));
        const QImage image = picture(QStringLiteral("home-unlocked"));
        // At least 1% green and almost no red (below 0.1%) are required, so a locked card, which
        // is drawn red, cannot pass.
        QVERIFY(shareOf(image, QColor(0x2e, 0x7d, 0x32)) > 0.01); // green status card
        QVERIFY(shareOf(image, QColor(0xc6, 0x28, 0x28)) < 0.001);
    }

    // A homework assignment plus the online-mode lock set by the parent must give the locked home
    // page with its red card.
    void homeLocked() {
        TempDataDir dir;
        setChildRole(dir);
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            HomeworkStore homework = co_await HomeworkStore::create(dir.settings());
            co_await homework.assign(QStringLiteral("Làm bài Toán trang 42, bài 1 đến bài 5, rồi đọc lại bài "
                                                    "Tiếng Việt “Quê hương”."),
                                     0);
        });
        dir.settings().setBool(QStringLiteral("morvantel_online_mode"), true);
        dir.settings().setBool(QStringLiteral("morvantel_online_locked_by_parent"), true);

        const Run run =
            photograph(dir, QStringLiteral("home-locked"), {}, QStringLiteral("470x800,440x620,470x1300"));
        checkPictures(run, QStringLiteral("home-locked"), QStringLiteral("home"));
        const QImage image = picture(QStringLiteral("home-locked"));
        // These bounds mirror homeUnlocked's, so the two tests tell the cards apart by colour.
        QVERIFY(shareOf(image, QColor(0xc6, 0x28, 0x28)) > 0.01); // red status card
        QVERIFY(shareOf(image, QColor(0x2e, 0x7d, 0x32)) < 0.001);
    }

    // Each row opens one dialog through --screenshot-open. The "pin" and "exit" rows both open the
    // exit dialog and differ only in whether a PIN is stored first. The row tag also becomes part
    // of the picture's file name.
    void homeDialogs_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("withPin");
        QTest::newRow("pin") << QStringLiteral("exit") << true;
        QTest::newRow("exit") << QStringLiteral("exit") << false;
        QTest::newRow("link") << QStringLiteral("link") << false;
        QTest::newRow("notice") << QStringLiteral("notice") << false;
    }
    void homeDialogs() {
        QFETCH(QString, open);
        QFETCH(bool, withPin);
        TempDataDir dir;
        setChildRole(dir);
        if (withPin) {
            TestLib::runCoro([&]() -> QCoro::Task<void> {
                // The PIN is stored through AppController on the temporary settings before the
                // program starts, so the started program finds it already set.
                AppController controller(&dir.settings());
                co_await controller.setPin(QStringLiteral("2468"));
            });
        }
        // For example, the "pin" row writes home-dialog-pin-470x800.png and
        // home-dialog-pin-440x620.png.
        const QString name = QStringLiteral("home-dialog-") + QString::fromLatin1(QTest::currentDataTag());
        const Run run = photograph(dir, name, {QStringLiteral("--screenshot-open"), open});
        checkPictures(run, name, QStringLiteral("home"));
        // Nothing was answered: the program quit only because the picture was taken.
        dir.settings().reload();
        // value_or turns a missing key into an empty string, so a role that was removed fails this
        // comparison instead of passing.
        QCOMPARE(dir.settings().getString(QStringLiteral("morvantel_role")).value_or(QString()),
                 QStringLiteral("child"));
    }

    // Like the child tests, but with the parent role stored, so the program must report the
    // "parent" page.
    void parentPage() {
        TempDataDir dir;
        TestLib::runCoro([&]() -> QCoro::Task<void> {
            RoleStore roles = co_await RoleStore::create(dir.settings());
            co_await roles.setRole(AppRole::parent);
        });
        const Run run = photograph(dir, QStringLiteral("parent"));
        checkPictures(run, QStringLiteral("parent"), QStringLiteral("parent"));
    }

    // Checks that a second start on the same data folder ends by itself while the first is still
    // running. The first run takes its picture after 8000 ms and then quits, which gives the
    // second run time to find it.
    void secondStartBringsTheFirstForward() {
        TempDataDir dir;
        QProcess first;
        first.setProcessEnvironment(programEnvironment(dir));
        QStringList args = windowArgs(dir);
        // The first window quits by itself after a while.
        args << QStringLiteral("--screenshot") << screenshotDir() + QStringLiteral("/single-instance.png")
             << QStringLiteral("--screenshot-delay") << QStringLiteral("8000");
        // The first process's stdout is gathered as it arrives. This lets the test see the
        // "[GuiShell] " marker while the process is still running.
        QByteArray firstOut;
        connect(&first, &QProcess::readyReadStandardOutput,
                [&] { firstOut += first.readAllStandardOutput(); });
        first.start(QStringLiteral("xvfb-run"), underXvfb(args));
        QVERIFY(first.waitForStarted());
        // firstOut grows only while events are processed, so the wait has to keep the event loop
        // turning. It allows up to 60 s for the marker to appear.
        QVERIFY2(TestLib::waitUntil([&] { return firstOut.contains("[GuiShell] "); }, 60000), firstOut);

        // Once the first holds the folder, a second start only asks it to come forward.
        Run second;
        const QString expected = QStringLiteral("already runs for this data folder");
        QProcess process;
        process.setProcessEnvironment(programEnvironment(dir));
        // The second start gets the same data folder but no picture options.
        process.start(QStringLiteral("xvfb-run"), underXvfb(windowArgs(dir)));
        // A second that did not find the first would show its own window and never end by itself.
        second = runToEnd(process, 30000);
        QVERIFY2(second.finished, "the second start opened a window of its own");
        QVERIFY2(second.out.contains(expected), qPrintable(second.out + second.err));
        QCOMPARE(second.exitCode, 0);
        // The second run must not print the first's "[GuiShell]" marker.
        QVERIFY(!second.out.contains(QStringLiteral("[GuiShell]")));
        // The first run must still end with code 0. firstRun.out holds only the output that the
        // readyRead handler above did not already take.
        const Run firstRun = runToEnd(first);
        QVERIFY2(firstRun.exitCode == 0, qPrintable(firstRun.out + firstRun.err));
    }

    // Runs the program directly, not under xvfb-run, with both display variables removed. It must
    // exit with code 1 and mention "quendoral agent" on stderr.
    void withoutDisplayItPointsToTheAgent() {
        TempDataDir dir;
        QProcess process;
        QProcessEnvironment env = programEnvironment(dir);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(kBinary, {QStringLiteral("--data-dir"), dir.path()});
        const Run run = runToEnd(process, 30000);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("quendoral agent")), qPrintable(run.err));
    }
};

// The test process itself opens no windows, because every window belongs to a child process. A
// GUI-less main is therefore enough to read the pictures with QImage.
QTEST_GUILESS_MAIN(TestGuiSmoke)
#include "test_gui_smoke.moc"
