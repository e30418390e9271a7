/*
 * Covers the Windows-facing helpers using fakes, so the tests run on any platform. ExeName takes
 * the lower-cased last segment of an image path. WinNative::instance() returns either a native
 * installed through ScopedNative or a substitute giving fixed answers. FirewallOps checks for the
 * Quendoral rules with netsh and adds them through a batch file launched by PowerShell, all via a
 * ProcessRunner. FakeProcessRunner records each call and replies with its fallback ProcessResult.
 * ScopedProcessRunner and ScopedNative install a fake for one block and restore the previous
 * instance when it ends.
 */
#include "coro_test.h"
#include "exe_name.h"
#include "fake_process_runner.h"
#include "fake_win_native.h"
#include "firewall_ops.h"
#include "win_native.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registers ProcessResult so it can serve as a QTest data column.
Q_DECLARE_METATYPE(ProcessResult)

class TestNativeOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The name after the last backslash is lower-cased, including non-ASCII letters; a trailing
    // backslash or an empty path gives an empty string.
    void exeNameFromImagePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full path") << QStringLiteral(
                                          "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe")
                                   << QStringLiteral("chrome.exe");
        QTest::newRow("mixed case") << QStringLiteral("D:\\Games\\Roblox\\RobloxPlayerBeta.EXE")
                                    << QStringLiteral("robloxplayerbeta.exe");
        QTest::newRow("no backslash") << QStringLiteral("Notepad.Exe") << QStringLiteral("notepad.exe");
        QTest::newRow("trailing backslash") << QStringLiteral("C:\\Dir\\") << QString();
        QTest::newRow("non-ascii") << QStringLiteral("C:\\Ứng Dụng\\TRÒCHƠI.exe")
                                   << QStringLiteral("tròchơi.exe");
        QTest::newRow("empty") << QString() << QString();
    }
    void exeNameFromImagePath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ExeName::fromImagePath(path), expected);
    }

    // With no native installed, instance() returns a substitute rather than a FakeWinNative: it
    // gives empty strings, reports that the firewall rule exists, and leaves the installed
    // FakeProcessRunner without any calls.
    void substituteGivesFailureResults() {
        FakeProcessRunner runner;
        ScopedProcessRunner scopedRunner(runner);
        WinNative& native = WinNative::instance();
        QVERIFY(dynamic_cast<FakeWinNative*>(&native) == nullptr);
        QCOMPARE(native.foregroundExe(), QString());
        QCOMPARE(native.exeOfPid(1), QString());
        native.minimizeForeground();
        QCOMPARE(native.machineGuid(), QString());
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(co_await native.hasFirewallRule());
            co_await native.addFirewallRuleElevated();
        });
        // The substitute answers without asking any tool.
        QVERIFY(runner.calls.isEmpty());
    }

    // ScopedNative installs the fake only for its scope; once it is destroyed, instance() no
    // longer returns the fake.
    void instanceSlotTakesAnInstalledNative() {
        FakeWinNative fake;
        fake.setForeground(QStringLiteral("game.exe"));
        {
            ScopedNative scoped(fake);
            QCOMPARE(&WinNative::instance(), static_cast<WinNative*>(&fake));
            QCOMPARE(WinNative::instance().foregroundExe(), QStringLiteral("game.exe"));
        }
        QVERIFY(&WinNative::instance() != static_cast<WinNative*>(&fake));
    }

    // Only Quendoral-TCP counts: a listing with just the UDP rule, or exit code 1, reports no
    // rule, while a netsh that cannot start makes the check answer true.
    void firewallCheckRunsNetsh_data() {
        QTest::addColumn<ProcessResult>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("rule listed") << FakeProcessRunner::exited(
                                            0, "\r\nRule Name:  Quendoral-TCP\r\n------\r\nEnabled: Yes\r\n")
                                     << true;
        QTest::newRow("no rule") << FakeProcessRunner::exited(1, "No rules match the specified criteria.\r\n")
                                 << false;
        QTest::newRow("only the udp rule")
            << FakeProcessRunner::exited(0, "Rule Name: Quendoral-UDP\r\n") << false;
        QTest::newRow("netsh missing") << FakeProcessRunner::notStarted() << true;
    }
    void firewallCheckRunsNetsh() {
        QFETCH(ProcessResult, answer);
        QFETCH(bool, expected);
        FakeProcessRunner runner;
        runner.fallback = answer;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const bool open = co_await FirewallOps::hasRule(runner);
            CO_COMPARE(open, expected);
        });
        // Exactly one netsh call is made, with the rule name passed as its own argument.
        QCOMPARE(runner.calls.size(), 1);
        QCOMPARE(runner.calls[0].program, QStringLiteral("netsh"));
        QCOMPARE(
            runner.calls[0].arguments,
            (QStringList{QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("show"),
                         QStringLiteral("rule"), QStringLiteral("name=Quendoral-TCP")}));
    }

    // addRuleElevated writes quendoral_fw.bat into the given folder. The file quietly deletes both
    // rules, then adds inbound TCP 7291 and UDP 7292. It is then launched through PowerShell
    // Start-Process -Verb RunAs, using the native form of the batch path.
    void firewallAddWritesBatchAndAsksForElevation() {
        QTemporaryDir temp;
        FakeProcessRunner runner;
        runner.fallback = FakeProcessRunner::exited(0);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await FirewallOps::addRuleElevated(runner, temp.path()); });

        const QString batch = temp.filePath(QStringLiteral("quendoral_fw.bat"));
        QFile f(batch);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected =
            "netsh advfirewall firewall delete rule name=Quendoral-TCP >nul 2>&1\r\n"
            "netsh advfirewall firewall delete rule name=Quendoral-UDP >nul 2>&1\r\n"
            "netsh advfirewall firewall add rule name=Quendoral-TCP dir=in action=allow protocol=TCP "
            "localport=7291 profile=any\r\n"
            "netsh advfirewall firewall add rule name=Quendoral-UDP dir=in action=allow protocol=UDP "
            "localport=7292 profile=any\r\n";
        const QByteArray content = f.readAll();
        QCOMPARE(content, expected);
        // Both counts being 4 shows that every line feed belongs to a CRLF, as cmd batch lines
        // expect.
        QCOMPARE(content.count("\r\n"), 4);
        QCOMPARE(content.count('\n'), 4);

        QCOMPARE(runner.calls.size(), 1);
        QCOMPARE(runner.calls[0].program, QStringLiteral("powershell"));
        QCOMPARE(runner.calls[0].arguments,
                 (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                              QStringLiteral("Start-Process -Verb RunAs -FilePath '") +
                                  QDir::toNativeSeparators(batch) + QStringLiteral("'")}));
        // The elevation call is made with timeoutMs -1 rather than the runner's default.
        QCOMPARE(runner.calls[0].timeoutMs, -1);
    }

    // The 4096-byte old file is longer than the new content, so matching batchFileContent exactly
    // shows the file was truncated and no old tail remains.
    void firewallAddOverwritesAnOldBatch() {
        QTemporaryDir temp;
        const QString batch = temp.filePath(QStringLiteral("quendoral_fw.bat"));
        QFile old(batch);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
        old.close();
        FakeProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> { co_await FirewallOps::addRuleElevated(runner, temp.path()); });
        QFile f(batch);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), FirewallOps::batchFileContent());
    }

    void firewallAddSwallowsErrors() {
        // A temporary folder that cannot hold the batch file: nothing is run and nothing is raised.
        QTemporaryDir temp;
        // A plain file stands where the folder should be, so creating the batch inside it fails.
        const QString notAFolder = temp.filePath(QStringLiteral("file"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakeProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> { co_await FirewallOps::addRuleElevated(runner, notAFolder); });
        QVERIFY(runner.calls.isEmpty());

        // PowerShell missing: swallowed as well.
        RUN_CORO([&]() -> QCoro::Task<void> { co_await FirewallOps::addRuleElevated(runner, temp.path()); });
        QCOMPARE(runner.calls.size(), 1);
    }

    // PowerShell escapes a single quote inside a single-quoted string by doubling it, so O'Brien
    // becomes O''Brien.
    void elevationCommandKeepsAQuotedPathWhole() {
        // A quote in the user's folder name must stay inside PowerShell's single-quoted string.
        QCOMPARE(FirewallOps::elevationCommand(QStringLiteral("C:\\Users\\O'Brien\\AppData\\Local\\Temp\\"
                                                              "quendoral_fw.bat")),
                 QStringLiteral("Start-Process -Verb RunAs -FilePath "
                                "'C:\\Users\\O''Brien\\AppData\\Local\\Temp\\quendoral_fw.bat'"));
    }
};

QTEST_GUILESS_MAIN(TestNativeOps)
#include "test_native_ops.moc"
