#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

struct ProcessResult {
    bool started = false;   // false: the program could not be run at all
    bool timedOut = false;  // killed after the time-out
    int exitCode = -1;
    QByteArray standardOutput;
};

// Runs the system tools ("netsh", "powershell", "reg") without blocking the event loop.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // timeoutMs < 0: wait as long as it takes.
    virtual QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                           int timeoutMs = -1) = 0;

    // The process-wide runner (QProcess based) unless a test installed another (not owned).
    static ProcessRunner& instance();
    static void setInstance(ProcessRunner* runner);
};
