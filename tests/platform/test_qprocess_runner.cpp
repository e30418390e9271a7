/*
 * Runs real child processes through QProcessRunner on a POSIX host, using sh, printf and /proc,
 * and checks what ProcessResult reports: started, timedOut, exitCode and the captured standard
 * output. The cases cover a normal exit, arguments passed without a shell, large output, a missing
 * program, a timeout kill and a crash. The last test checks that ProcessRunner::instance()
 * defaults to a QProcessRunner and that ScopedProcessRunner swaps in a fake and restores the
 * default.
 */
#include "coro_test.h"
#include "fake_process_runner.h"
#include "qprocess_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQProcessRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capturesOutputAndExitCode() {
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QStringList args{QStringLiteral("-c"), QStringLiteral("printf 'a b\\n'; exit 3")};
            const ProcessResult r = co_await runner.run(QStringLiteral("sh"), args);
            CO_VERIFY(r.started);
            CO_VERIFY(!r.timedOut);
            CO_COMPARE(r.exitCode, 3);
            CO_COMPARE(r.standardOutput, QByteArray("a b\n"));
        });
    }

    // printf reuses its format for each argument, so "%s|" with two arguments gives "x; echo
    // y|'q'|"; the semicolon, spaces and quotes arrive literally, showing that no shell parsed
    // them.
    void argumentsAreNotInterpretedByAShell() {
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QStringList args{QStringLiteral("%s|"), QStringLiteral("x; echo y"), QStringLiteral("'q'")};
            const ProcessResult r = co_await runner.run(QStringLiteral("printf"), args);
            CO_VERIFY(r.started);
            CO_COMPARE(r.exitCode, 0);
            CO_COMPARE(r.standardOutput, QByteArray("x; echo y|'q'|"));
        });
    }

    // 300000 bytes is more than a typical pipe buffer holds, so output must be drained while the
    // process runs; the timeout is raised to 20000 ms to allow it.
    void largeOutputIsReadWhole() {
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QStringList args{QStringLiteral("-c"),
                                   QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a")};
            const ProcessResult r = co_await runner.run(QStringLiteral("sh"), args, 20000);
            CO_VERIFY(r.started);
            CO_COMPARE(r.exitCode, 0);
            CO_COMPARE(r.standardOutput, QByteArray(300000, 'a'));
        });
    }

    // A program that cannot be found reports started false and no output.
    void missingProgramIsNotStarted() {
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const ProcessResult r =
                co_await runner.run(QStringLiteral("quendoral-no-such-tool"), QStringList());
            CO_VERIFY(!r.started);
            CO_VERIFY(r.standardOutput.isEmpty());
        });
    }

    // The shell records its PID, and exec makes sleep keep that same PID. After the 300 ms
    // timeout, that /proc entry must disappear, showing the process was killed rather than just
    // abandoned.
    void timeOutKillsTheProcess() {
        QTemporaryDir temp;
        const QString pidFile = temp.filePath(QStringLiteral("pid"));
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QStringList args{QStringLiteral("-c"),
                                   QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(pidFile)};
            const ProcessResult r = co_await runner.run(QStringLiteral("sh"), args, 300);
            CO_VERIFY(r.started);
            CO_VERIFY(r.timedOut);
        });
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString pid = QString::fromLatin1(f.readAll().trimmed());
        QVERIFY(!pid.isEmpty());
        QVERIFY(TestLib::waitUntil([&] { return !QDir(QStringLiteral("/proc/") + pid).exists(); }));
    }

    // The shell kills itself with SIGKILL, so it counts as started and not timed out, yet it
    // reports exitCode -1 because it had no normal exit.
    void crashIsStartedWithoutExitCode() {
        QProcessRunner runner;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QStringList args{QStringLiteral("-c"), QStringLiteral("kill -9 $$")};
            const ProcessResult r = co_await runner.run(QStringLiteral("sh"), args);
            CO_VERIFY(r.started);
            CO_VERIFY(!r.timedOut);
            CO_COMPARE(r.exitCode, -1);
        });
    }

    // The platform default is a QProcessRunner; ScopedProcessRunner replaces it only inside its
    // block, and the same object comes back afterwards.
    void instanceSlot() {
        ProcessRunner& platform = ProcessRunner::instance();
        QVERIFY(dynamic_cast<QProcessRunner*>(&platform) != nullptr);
        FakeProcessRunner fake;
        {
            ScopedProcessRunner scoped(fake);
            QCOMPARE(&ProcessRunner::instance(), static_cast<ProcessRunner*>(&fake));
        }
        QCOMPARE(&ProcessRunner::instance(), &platform);
    }
};

QTEST_GUILESS_MAIN(TestQProcessRunner)
#include "test_qprocess_runner.moc"
