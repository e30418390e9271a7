#pragma once

#include "process_runner.h"

#include <QCoro/QCoroTimer>
#include <QList>
#include <QQueue>
#include <chrono>
#include <functional>

struct ProcessCall {
    QString program;
    QStringList arguments;
    int timeoutMs = -1;
};

// Records every program run and answers from a script: the handler when one is set, else the queued results
// in order, else `fallback` (by default: the program cannot be started). With `delayMs` set, every run waits
// that long on the event loop before it answers, as a real tool would, so that callers can interleave.
class FakeProcessRunner final : public ProcessRunner {
public:
    QList<ProcessCall> calls;
    QQueue<ProcessResult> results;
    ProcessResult fallback;
    std::function<ProcessResult(const ProcessCall&)> handler;
    int delayMs = 0;

    static ProcessResult exited(int code, const QByteArray& output = {}) {
        ProcessResult r;
        r.started = true;
        r.exitCode = code;
        r.standardOutput = output;
        return r;
    }
    static ProcessResult notStarted() { return ProcessResult{}; }
    static ProcessResult timedOut() {
        ProcessResult r;
        r.started = true;
        r.timedOut = true;
        return r;
    }

    QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                   int timeoutMs) override {
        const ProcessCall call{program, arguments, timeoutMs};
        calls.append(call);
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (handler)
            co_return handler(call);
        if (!results.isEmpty())
            co_return results.dequeue();
        co_return fallback;
    }

    QStringList programs() const {
        QStringList names;
        for (const ProcessCall& c : calls)
            names.append(c.program);
        return names;
    }
};

// Installs a fake runner for the lifetime of a scope.
class ScopedProcessRunner final {
public:
    explicit ScopedProcessRunner(ProcessRunner& r) { ProcessRunner::setInstance(&r); }
    ~ScopedProcessRunner() { ProcessRunner::setInstance(nullptr); }
    ScopedProcessRunner(const ScopedProcessRunner&) = delete;
    ScopedProcessRunner& operator=(const ScopedProcessRunner&) = delete;
};
