#pragma once

#include "process_runner.h"

// Runs programs with QProcess and awaits them on the event loop. A run that exceeds its time-out is killed,
// so that a hung system tool does not linger behind a caller that has already given up on it.
class QProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(const QString& program, const QStringList& arguments,
                                   int timeoutMs = -1) override;
};
