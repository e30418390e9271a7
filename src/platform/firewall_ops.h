#pragma once

#include "process_runner.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// Checking and opening the Windows Firewall for the LAN API (TCP 7291) and discovery (UDP 7292). Everything
// goes through a ProcessRunner, so the exact tool calls can be checked anywhere.
namespace FirewallOps {

// netsh prints the rule's name only when the rule exists.
QStringList checkArguments();
// The four lines of the elevated batch file, each ending with CR LF. Deleting before adding means that
// running it again still leaves exactly one rule of each kind.
QByteArray batchFileContent();
// tempDir + "\quendoral_fw.bat" in the system's own separators.
QString batchFilePath(const QString& tempDir);
// The PowerShell command that asks Windows to run the batch file elevated.
QString elevationCommand(const QString& batchPath);

// True when the rule exists, and also when netsh cannot be run at all: no prompt is shown on a system where
// the check is impossible.
QCoro::Task<bool> hasRule(ProcessRunner& runner);
// Writes the batch file into tempDir and waits for PowerShell to hand it to the elevation prompt; it does
// not wait for the batch file itself. Every error is swallowed.
QCoro::Task<void> addRuleElevated(ProcessRunner& runner, QString tempDir);

} // namespace FirewallOps
