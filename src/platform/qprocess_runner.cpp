#include "qprocess_runner.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QProcess>
#include <chrono>
#include <memory>

namespace {
ProcessRunner* g_installed = nullptr;

// Starting a program is quick or fails quickly; this only guards against a start that never reports back.
constexpr std::chrono::milliseconds kStartTimeout{30000};
// After a kill the process ends at once; this bounds the wait for its exit to be collected.
constexpr int kReapTimeoutMs = 5000;

struct LaterDeleter {
    // A resumed coroutine may be running inside one of the process's own signal emissions, where deleting
    // the sender directly is not safe.
    void operator()(QProcess* p) const {
        p->disconnect();
        p->deleteLater();
    }
};
} // namespace

ProcessRunner& ProcessRunner::instance() {
    static QProcessRunner platformRunner;
    return g_installed ? *g_installed : platformRunner;
}

void ProcessRunner::setInstance(ProcessRunner* runner) {
    g_installed = runner;
}

QCoro::Task<ProcessResult> QProcessRunner::run(const QString& program, const QStringList& arguments,
                                               int timeoutMs) {
    ProcessResult result;
    std::unique_ptr<QProcess, LaterDeleter> process(new QProcess);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);

    // QCoro's waitForStarted() listens for started() alone, which never comes when the program cannot be
    // run; the state change reports both outcomes.
    while (process->state() == QProcess::Starting) {
        const auto changed = co_await qCoro(process.get(), &QProcess::stateChanged, kStartTimeout);
        if (!changed)
            break;
    }
    if (process->state() == QProcess::Starting) {
        process->kill();
        co_await qCoro(process.get()).waitForFinished(kReapTimeoutMs);
        co_return result;
    }
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)
        co_return result;
    result.started = true;

    if (process->state() == QProcess::Running)
        co_await qCoro(process.get()).waitForFinished(timeoutMs);
    if (process->state() != QProcess::NotRunning) {
        result.timedOut = true;
        result.standardOutput = process->readAllStandardOutput();
        process->kill();
        co_await qCoro(process.get()).waitForFinished(kReapTimeoutMs);
        co_return result;
    }
    result.standardOutput = process->readAllStandardOutput();
    if (process->exitStatus() == QProcess::NormalExit)
        result.exitCode = process->exitCode();
    co_return result;
}
